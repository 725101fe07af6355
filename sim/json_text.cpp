/*
 * Builds compact JSON text by hand. Strings are escaped, numbers and booleans are formatted, and
 * objects and arrays join values that are already JSON text, keeping members in the order given.
 */
#include "sim/json_text.h"

#include <cmath>
#include <cstdio>

#include "common/c_number.h"

namespace sim {

std::string JsonString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                    out += esc;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string JsonInt(long long value) { return std::to_string(value); }

std::string JsonReal(double value, int decimals) {
    // NaN and infinities, which JSON cannot hold, print as 0. Finite values use exactly the given
    // number of decimals, so 14000 with 2 gives 14000.00.
    if (!std::isfinite(value)) return "0";
    char text[64];
    common::CNumericScope c;
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string JsonBool(bool value) { return value ? "true" : "false"; }

std::string JsonObject(const JsonMembers& members) {
    std::string out = "{";
    bool first = true;
    // Names are escaped here, but values are inserted as given, so each value must already be
    // valid JSON text.
    for (const auto& [name, value] : members) {
        if (!first) out += ',';
        first = false;
        out += JsonString(name);
        out += ':';
        out += value;
    }
    out += '}';
    return out;
}

std::string JsonArray(const std::vector<std::string>& elements) {
    std::string out = "[";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i) out += ',';
        out += elements[i];
    }
    out += ']';
    return out;
}

// Searches by name in order. An existing member keeps its position, so replacing a value never
// reorders the object.
void SetMember(JsonMembers& members, const std::string& name, std::string value) {
    for (auto& member : members) {
        if (member.first == name) {
            member.second = std::move(value);
            return;
        }
    }
    members.emplace_back(name, std::move(value));
}

}  // namespace sim
