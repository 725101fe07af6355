/*
 * Checks and reads the JSON replies of the miner API without building a tree. Reader walks a byte
 * range token by token, and Value, Members and NextElement check one value recursively down to
 * kMaxApiJsonDepth levels, taking comments, a leading '+' and trailing commas. CheckApiJson checks
 * a whole reply. A JsonView holds only pointers to the first token of a value and to the end of
 * the text, so the text must outlive it. Each accessor re-reads tokens from there, and Member and
 * JsonElements walk the enclosing object or array again on every call.
 */
#include "link/json_view.h"

#include <locale.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "link/miner_api.h"

namespace devlink {

namespace {

// The reader below takes exactly what the tree's reader takes with the settings ParseApiJson
// gives it; its quirks are kept on purpose, so that a reply is JSON for the scan exactly when
// it is JSON for every other reader of the same text.

enum class Tok {
    ObjectBegin,
    ObjectEnd,
    ArrayBegin,
    ArrayEnd,
    String,
    Number,
    True,
    False,
    Null,
    Comma,
    Colon,
    Comment,
    End,
    Error
};

// Points into the text being read: start at the token's first byte, end one past its last. A
// string token includes both of its quotes.
struct Token {
    Tok type = Tok::Error;
    const char* start = nullptr;
    const char* end = nullptr;
};

// Only the field that `kind` names holds the value: i for Int, u for UInt, d for Real.
struct Number {
    JsonView::Kind kind = JsonView::Kind::Invalid;
    long long i = 0;
    unsigned long long u = 0;
    double d = 0;
};

// Reals are read in the C locale whatever the program's locale is.
locale_t CLocale() {
    // Made once, on the first call, and kept for the life of the program. With it, strtod_l reads
    // '.' as the decimal point even when the program's locale uses a comma.
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// A token that is no plain integer: taken only when the whole of it reads as a real (so "1e",
// "+" or a real beyond the double range are not numbers, "+5" and "1." are).
bool DecodeReal(const char* start, const char* end, Number& out) {
    // The token is a slice of a longer text with no NUL after it, so it is copied into a
    // terminated buffer before strtod_l sees it. Tokens under 64 bytes need no allocation.
    const std::size_t length = static_cast<std::size_t>(end - start);
    char small[64];
    std::string large;
    char* text = small;
    if (length < sizeof small) {
        std::memcpy(small, start, length);
        small[length] = '\0';
    } else {
        large.assign(start, end);
        text = large.data();
    }
    char* stop = nullptr;
    const double value = ::strtod_l(text, &stop, CLocale());
    // The whole token must be read. For "1e", strtod_l stops after "1", so stop falls short and
    // the token is refused.
    if (length == 0 || stop != text + length) return false;
    // An overflow such as 1e999 comes back as an infinity and is refused. An underflow such as
    // 1e-999 still passes as a tiny or zero real.
    if (value == std::numeric_limits<double>::infinity() || value == -std::numeric_limits<double>::infinity()) {
        return false;
    }
    out.kind = JsonView::Kind::Real;
    out.d = value;
    return true;
}

// Tries the token as a plain integer first. Anything with a non-digit, such as "1.5" or "+5", goes
// to DecodeReal, so "+5" comes out as Real, not Int. Leading zeros are taken: "007" is Int 7.
bool DecodeNumber(const char* start, const char* end, Number& out) {
    const char* p = start;
    const bool negative = *p == '-';
    if (negative) ++p;
    constexpr unsigned long long kLargestMagnitude[2] = {std::numeric_limits<unsigned long long>::max(), 1ull << 63};
    const unsigned long long limit = kLargestMagnitude[negative ? 1 : 0];
    const unsigned long long threshold = limit / 10;
    const unsigned lastDigit = static_cast<unsigned>(limit % 10);
    unsigned long long value = 0;
    while (p < end) {
        const char c = *p++;
        if (c < '0' || c > '9') return DecodeReal(start, end, out);
        const unsigned digit = static_cast<unsigned>(c - '0');
        // threshold and lastDigit split the limit so that the check comes before the multiply
        // could wrap. For "18446744073709551616", the value is 1844674407370955161 (the threshold)
        // when the last digit 6 arrives. Since 6 exceeds 5, the token goes to DecodeReal and
        // becomes a Real.
        if (value >= threshold && (value > threshold || p != end || digit > lastDigit)) {
            return DecodeReal(start, end, out);
        }
        value = value * 10 + digit;
    }
    if (negative) {
        out.kind = JsonView::Kind::Int;
        // The magnitude may be 2^63, which no long long holds, and splitting it keeps each step in
        // range. For -9223372036854775808, -(922337203685477580)*10 - 8 gives the smallest long
        // long.
        out.i = -static_cast<long long>(value / 10) * 10 - static_cast<long long>(value % 10);
    } else if (value <= static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
        out.kind = JsonView::Kind::Int;
        out.i = static_cast<long long>(value);
    } else {
        out.kind = JsonView::Kind::UInt;
        out.u = value;
    }
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Moves p past the four digits on success. On failure p may stop partway, and the caller then
// gives up.
bool Hex4(const char*& p, const char* end, unsigned& out) {
    if (end - p < 4) return false;
    out = 0;
    for (int n = 0; n < 4; ++n) {
        const int digit = HexDigit(*p++);
        if (digit < 0) return false;
        out = out * 16 + static_cast<unsigned>(digit);
    }
    return true;
}

void AppendUtf8(unsigned cp, std::string& out) {
    if (cp <= 0x7f) {
        out += static_cast<char>(cp);
    } else if (cp <= 0x7ff) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp <= 0xffff) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

// The text of a string token (quotes included); only checked when `out` is null. Any byte
// that is not an escape stands for itself, control characters and NULs included.
bool DecodeString(const Token& token, std::string* out) {
    // p starts after the opening quote and end is the closing quote, so the loop sees only the
    // content.
    const char* p = token.start + 1;
    const char* const end = token.end - 1;
    while (p != end) {
        const char c = *p++;
        if (c == '"') break;
        if (c != '\\') {
            if (out) *out += c;
            continue;
        }
        if (p == end) return false;
        const char escape = *p++;
        char plain = 0;
        switch (escape) {
            case '"':
            case '/':
            case '\\':
                plain = escape;
                break;
            case 'b':
                plain = '\b';
                break;
            case 'f':
                plain = '\f';
                break;
            case 'n':
                plain = '\n';
                break;
            case 'r':
                plain = '\r';
                break;
            case 't':
                plain = '\t';
                break;
            case 'u': {
                unsigned cp = 0;
                if (!Hex4(p, end, cp)) return false;
                if (cp >= 0xd800 && cp <= 0xdbff) {
                    // The second half is taken as it comes, as the tree's reader does.
                    if (end - p < 6) return false;
                    if (*p++ != '\\' || *p++ != 'u') return false;
                    unsigned low = 0;
                    if (!Hex4(p, end, low)) return false;
                    cp = 0x10000 + ((cp & 0x3ff) << 10) + (low & 0x3ff);
                }
                if (out) AppendUtf8(cp, *out);
                continue;
            }
            default:
                return false;
        }
        if (out) *out += plain;
    }
    return true;
}

// A cursor over [cur, end) that never reads at or past end. Past the end, NextChar gives '\0',
// which ReadToken turns into End, so a NUL byte in the text ends reading the same way.
class Reader {
public:
    Reader(const char* cur, const char* end) : cur_(cur), end_(end) {}

    const char* cur() const { return cur_; }

    void SkipSpaces() {
        while (cur_ != end_ && (*cur_ == ' ' || *cur_ == '\t' || *cur_ == '\r' || *cur_ == '\n')) ++cur_;
    }

    // Reads one token after white space and leaves the cursor just past it. A string is only
    // scanned to its closing quote here; its escapes are checked by DecodeString. When the read
    // fails, the type becomes Error and false is returned.
    bool ReadToken(Token& t) {
        SkipSpaces();
        t.start = cur_;
        const char c = NextChar();
        bool ok = true;
        switch (c) {
            case '{':
                t.type = Tok::ObjectBegin;
                break;
            case '}':
                t.type = Tok::ObjectEnd;
                break;
            case '[':
                t.type = Tok::ArrayBegin;
                break;
            case ']':
                t.type = Tok::ArrayEnd;
                break;
            case '"':
                t.type = Tok::String;
                ok = ReadString();
                break;
            case '/':
                t.type = Tok::Comment;
                ok = ReadComment();
                break;
            case '-':
            case '+':
                t.type = Tok::Number;
                ok = ReadNumber(true);
                break;
            case 't':
                t.type = Tok::True;
                ok = Match("rue");
                break;
            case 'f':
                t.type = Tok::False;
                ok = Match("alse");
                break;
            case 'n':
                t.type = Tok::Null;
                ok = Match("ull");
                break;
            case ',':
                t.type = Tok::Comma;
                break;
            case ':':
                t.type = Tok::Colon;
                break;
            case '\0':
                t.type = Tok::End;
                break;
            default:
                if (c >= '0' && c <= '9') {
                    t.type = Tok::Number;
                    ReadNumber(false);
                } else {
                    ok = false;
                }
                break;
        }
        if (!ok) t.type = Tok::Error;
        t.end = cur_;
        return ok;
    }

    // One value `depth` levels below the root, its first token into `first`.
    bool Value(int depth, Token* first = nullptr) {
        // The depth check comes before any recursion. The root is depth 0, and each member or
        // element is one level deeper.
        if (depth >= kMaxApiJsonDepth) return false;
        Token t;
        do {
            ReadToken(t);
        } while (t.type == Tok::Comment);
        // The first token after any comments is handed back, so callers can make a view that
        // starts at the value itself.
        if (first) *first = t;
        switch (t.type) {
            case Tok::ObjectBegin:
                return Object(depth);
            case Tok::ArrayBegin:
                return Array(depth);
            // Numbers and strings are decoded here only to check them, and the results are
            // dropped.
            case Tok::Number: {
                Number n;
                return DecodeNumber(t.start, t.end, n);
            }
            case Tok::String:
                return DecodeString(t, nullptr);
            case Tok::True:
            case Tok::False:
            case Tok::Null:
                return true;
            default:
                return false;
        }
    }

    // After the opening brace: one member at a time, `onMember` seeing its name token and
    // its value's first token. A comment where a comma belongs swallows the token after it.
    template <class OnMember>
    bool Members(int depth, OnMember&& onMember) {
        // Comments before a name are skipped. The callback runs only after the member's value has
        // been checked in full.
        for (;;) {
            Token name;
            if (!ReadToken(name)) return false;
            while (name.type == Tok::Comment) {
                if (!ReadToken(name)) return false;
            }
            if (name.type == Tok::ObjectEnd) return true;  // an empty object, or a trailing comma
            // Keys must be quoted strings with valid escapes.
            if (name.type != Tok::String || !DecodeString(name, nullptr)) return false;
            Token colon;
            if (!ReadToken(colon) || colon.type != Tok::Colon) return false;
            Token first;
            if (!Value(depth + 1, &first)) return false;
            onMember(name, first);
            Token comma;
            if (!ReadToken(comma) ||
                (comma.type != Tok::ObjectEnd && comma.type != Tok::Comma && comma.type != Tok::Comment)) {
                return false;
            }
            bool ok = true;
            while (comma.type == Tok::Comment && ok) ok = ReadToken(comma);
            if (comma.type == Tok::ObjectEnd) return true;
        }
    }

    // After the opening bracket: the next element's first token into `first`; false at the
    // end of the array (`ended`) or where the text is no JSON.
    bool NextElement(int depth, bool& ended, Token& first) {
        ended = false;
        SkipSpaces();
        if (cur_ != end_ && *cur_ == ']') {  // an empty array, or a trailing comma
            ++cur_;
            ended = true;
            return false;
        }
        if (!Value(depth + 1, &first)) return false;
        Token t;
        bool ok = ReadToken(t);
        while (t.type == Tok::Comment && ok) ok = ReadToken(t);
        // The element is checked in full before its separator, so a view comes back only for a
        // value that reads.
        if (!ok || (t.type != Tok::Comma && t.type != Tok::ArrayEnd)) return false;
        ended = t.type == Tok::ArrayEnd;
        return true;
    }

private:
    char NextChar() { return cur_ == end_ ? '\0' : *cur_++; }

    // Needs the rest of the literal in full, so "tru" at the end of the text fails.
    bool Match(std::string_view rest) {
        if (static_cast<std::size_t>(end_ - cur_) < rest.size()) return false;
        if (std::memcmp(cur_, rest.data(), rest.size()) != 0) return false;
        cur_ += rest.size();
        return true;
    }

    // The byte after each backslash is skipped, so \" does not end the string. Returns false when
    // the text ends before the closing quote.
    bool ReadString() {
        char c = 0;
        while (cur_ != end_) {
            c = NextChar();
            if (c == '\\') {
                NextChar();
            } else if (c == '"') {
                break;
            }
        }
        return c == '"';
    }

    bool ReadComment() {
        const char c = NextChar();
        if (c == '*') {
            // Ends at "*/", or at a slash that is the text's last byte.
            while (cur_ + 1 < end_) {
                if (NextChar() == '*' && *cur_ == '/') break;
            }
            return NextChar() == '/';
        }
        if (c != '/') return false;
        while (cur_ != end_) {
            const char d = NextChar();
            if (d == '\n') break;
            if (d == '\r') {
                if (cur_ != end_ && *cur_ == '\n') ++cur_;
                break;
            }
        }
        return true;
    }

    // Digits, a fraction and an exponent, each part optional; after a sign, an 'I' is no
    // number (infinities are not taken).
    bool ReadNumber(bool afterSign) {
        // Takes the longest run of digits, then an optional fraction and exponent, without judging
        // them. DecodeNumber decides later, so "1e" is a token here but not a number there. A sign
        // followed by 'I', as in -Infinity, is refused at once.
        if (afterSign && cur_ != end_ && *cur_ == 'I') {
            ++cur_;
            return false;
        }
        auto digits = [this] {
            while (cur_ != end_ && *cur_ >= '0' && *cur_ <= '9') ++cur_;
        };
        digits();
        if (cur_ != end_ && *cur_ == '.') {
            ++cur_;
            digits();
        }
        if (cur_ != end_ && (*cur_ == 'e' || *cur_ == 'E')) {
            ++cur_;
            if (cur_ != end_ && (*cur_ == '+' || *cur_ == '-')) ++cur_;
            digits();
        }
        return true;
    }

    bool Object(int depth) {
        return Members(depth, [](const Token&, const Token&) {});
    }

    // NextElement returns false both at the closing bracket and on bad input, and `ended` tells
    // the two apart.
    bool Array(int depth) {
        for (;;) {
            bool ended = false;
            Token first;
            if (!NextElement(depth, ended, first)) return ended;
            if (ended) return true;
        }
    }

    const char* cur_;
    const char* const end_;
};

// Skips a byte-order mark only at the very start, and only where a whole reply is read.
const char* AfterBom(std::string_view text) {
    if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) return text.data() + 3;
    return text.data();
}

bool KeyIs(const Token& key, std::string_view name) {
    const std::string_view raw(key.start + 1, static_cast<std::size_t>(key.end - key.start - 2));
    if (raw.find('\\') == std::string_view::npos) return raw == name;
    std::string decoded;
    return DecodeString(key, &decoded) && decoded == name;
}

}  // namespace

// The size limit is checked before any reading. Only the first value is read, so bytes after it,
// as in {} x, are not looked at.
bool CheckApiJson(std::string_view text) {
    if (text.size() > kMaxApiJsonBytes) return false;
    Reader reader(AfterBom(text), text.data() + text.size());
    return reader.Value(0);
}

// Only the first token is read, to set the kind; the rest of the value is checked when Member or
// JsonElements walk it. A number token that does not decode leaves the kind as initialised.
JsonView::JsonView(const char* start, const char* end) : start_(start), end_(end) {
    Reader reader(start, end);
    Token t;
    if (!reader.ReadToken(t)) return;
    switch (t.type) {
        case Tok::ObjectBegin:
            kind_ = Kind::Object;
            break;
        case Tok::ArrayBegin:
            kind_ = Kind::Array;
            break;
        case Tok::String:
            kind_ = Kind::String;
            break;
        case Tok::True:
        case Tok::False:
            kind_ = Kind::Bool;
            break;
        case Tok::Null:
            kind_ = Kind::Null;
            break;
        case Tok::Number: {
            Number n;
            if (DecodeNumber(t.start, t.end, n)) kind_ = n.kind;
            break;
        }
        default:
            break;
    }
}

// Leading comments are skipped so that the view starts at the root value. The view ends at the end
// of the whole text.
JsonView JsonView::Root(std::string_view text) {
    Reader reader(AfterBom(text), text.data() + text.size());
    Token t;
    do {
        reader.ReadToken(t);
    } while (t.type == Tok::Comment);
    if (t.type == Tok::Error || t.type == Tok::End) return {};
    return JsonView(t.start, text.data() + text.size());
}

// Rescans the object from just after its brace on each call and reads it to the end even after a
// match. A duplicate key therefore yields its last value, and any bad member makes the lookup
// fail.
std::optional<JsonView> JsonView::Member(std::string_view name) const {
    if (kind_ != Kind::Object) return std::nullopt;
    Reader reader(start_ + 1, end_);
    const char* found = nullptr;
    const bool whole = reader.Members(0, [&](const Token& key, const Token& first) {
        if (KeyIs(key, name)) found = first.start;
    });
    if (!whole || !found) return std::nullopt;
    return JsonView(found, end_);
}

// Counts by walking the elements. For a malformed array, the count stops at the first bad element.
std::size_t JsonView::Size() const {
    std::size_t n = 0;
    JsonElements elements(*this);
    for (JsonView element; elements.Next(element);) ++n;
    return n;
}

// Returns nullopt for an empty array.
std::optional<JsonView> JsonView::First() const {
    JsonElements elements(*this);
    JsonView element;
    if (!elements.Next(element)) return std::nullopt;
    return element;
}

// Only an Int comes back. A UInt, a Real (including "+5" and "1e3") or a non-number gives 0.
long long JsonView::AsInt() const {
    Reader reader(start_, end_);
    Token t;
    Number n;
    if (!reader.ReadToken(t) || t.type != Tok::Number || !DecodeNumber(t.start, t.end, n)) return 0;
    return n.kind == Kind::Int ? n.i : 0;
}

// A negative Int, a Real or a non-number gives 0.
unsigned long long JsonView::AsUInt() const {
    Reader reader(start_, end_);
    Token t;
    Number n;
    if (!reader.ReadToken(t) || t.type != Tok::Number || !DecodeNumber(t.start, t.end, n)) return 0;
    if (n.kind == Kind::UInt) return n.u;
    return n.kind == Kind::Int && n.i >= 0 ? static_cast<unsigned long long>(n.i) : 0;
}

// Integers are converted, so values above 2^53 may lose their last digits.
double JsonView::AsDouble() const {
    Reader reader(start_, end_);
    Token t;
    Number n;
    if (!reader.ReadToken(t) || t.type != Tok::Number || !DecodeNumber(t.start, t.end, n)) return 0;
    switch (n.kind) {
        case Kind::Int:
            return static_cast<double>(n.i);
        case Kind::UInt:
            return static_cast<double>(n.u);
        default:
            return n.d;
    }
}

// An empty result may also mean a non-string or a bad escape.
std::string JsonView::AsString() const {
    Reader reader(start_, end_);
    Token t;
    std::string text;
    if (!reader.ReadToken(t) || t.type != Tok::String || !DecodeString(t, &text)) return {};
    return text;
}

// Only an array sets the cursor just past its '[' and clears done_.
JsonElements::JsonElements(const JsonView& array) {
    if (!array.isArray()) return;
    cur_ = array.start_ + 1;
    end_ = array.end_;
    done_ = false;
}

// Each call reads one element with a fresh Reader and keeps its stop position. The element that
// closes the array still comes back, with done_ set. For [1,2], the first call gives 1, the second
// gives 2 and sets done_, and the third returns false.
bool JsonElements::Next(JsonView& element) {
    if (done_) return false;
    Reader reader(cur_, end_);
    bool ended = false;
    Token first;
    if (!reader.NextElement(0, ended, first)) {
        done_ = true;
        return false;
    }
    cur_ = reader.cur();
    done_ = ended;
    element = JsonView(first.start, end_);
    return true;
}

}  // namespace devlink
