#pragma once
// Miner API replies read in place. A status reply is checked once for being JSON, with the
// same acceptance as ParseApiJson (comments, trailing commas, a byte order mark, text after
// the root value and the nesting bound), and its fields are then taken straight from the
// text: nothing is built per node, so a reply costs its text and the handful of fields read,
// however many values it holds. As with the tree, the last of duplicate members counts.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace devlink {

// True when `text` is JSON that ParseApiJson would take (no longer than kMaxApiJsonBytes,
// nested no deeper than kMaxApiJsonDepth).
bool CheckApiJson(std::string_view text);

// One value within a reply text. Built from a text that passed CheckApiJson; on any other
// text a reading finds nothing where the text stops being JSON, and never reads past its end.
class JsonView {
public:
    enum class Kind { Invalid, Null, Bool, Int, UInt, Real, String, Array, Object };

    JsonView() = default;
    // The root value of a whole reply text.
    static JsonView Root(std::string_view text);

    Kind kind() const { return kind_; }
    bool isObject() const { return kind_ == Kind::Object; }
    bool isArray() const { return kind_ == Kind::Array; }
    bool isNull() const { return kind_ == Kind::Null; }

    // The member of that name (the last one when a name repeats); nothing for a missing
    // member or when this is no object.
    std::optional<JsonView> Member(std::string_view name) const;
    // Elements of an array (0 for anything else), and the first of them.
    std::size_t Size() const;
    std::optional<JsonView> First() const;

    // The number as the tree holds it: Int for what fits a signed 64-bit integer, UInt for
    // larger whole numbers up to 2^64-1, Real for the rest.
    long long AsInt() const;
    unsigned long long AsUInt() const;
    double AsDouble() const;  // Int, UInt or Real
    std::string AsString() const;

private:
    friend class JsonElements;
    JsonView(const char* start, const char* end);

    const char* start_ = nullptr;  // the value's first byte
    const char* end_ = nullptr;    // the end of the text it lies in
    Kind kind_ = Kind::Invalid;
};

// Walks the elements of an array in order.
class JsonElements {
public:
    explicit JsonElements(const JsonView& array);
    bool Next(JsonView& element);

private:
    const char* cur_ = nullptr;
    const char* end_ = nullptr;
    bool done_ = true;
};

}  // namespace devlink
