#include "link/file_server_request.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace devlink {

namespace {

std::vector<std::string_view> Fields(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ':') ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ':') ++i;
        if (i > start) fields.push_back(text.substr(start, i - start));
    }
    return fields;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A decimal number, then at most line-end white space.
bool Decimal(std::string_view field, uint32_t& out) {
    std::size_t i = 0;
    uint64_t value = 0;
    while (i < field.size() && std::isdigit(static_cast<unsigned char>(field[i]))) {
        value = value * 10 + static_cast<uint64_t>(field[i] - '0');
        if (value > 0xFFFFFFFFu) return false;
        ++i;
    }
    if (i == 0) return false;
    for (; i < field.size(); ++i) {
        if (!IsSpace(field[i])) return false;
    }
    out = static_cast<uint32_t>(value);
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hex digits of the field, every other character skipped; false without any digit or when
// the value outgrows `bits`.
bool Hex(std::string_view field, unsigned bits, uint64_t& out) {
    uint64_t value = 0;
    int digits = 0;
    for (char c : field) {
        const int d = HexDigit(c);
        if (d < 0) continue;
        if (digits > 0 || d > 0) {
            if ((value >> (bits - 4)) != 0) return false;
            value = (value << 4) | static_cast<uint64_t>(d);
        }
        ++digits;
    }
    if (digits == 0) return false;
    out = value;
    return true;
}

}  // namespace

bool ParseFileRequest(std::string_view text, FileRequest& out) {
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    const std::vector<std::string_view> f = Fields(text);
    if (f.size() < 4) return false;
    uint32_t version = 0;
    if (!Decimal(f[0], version) || version != 1) return false;
    FileRequest r;
    uint64_t id = 0;
    // The identifier is a plain hex number, written with or without "0x" as boards differ in
    // how they print it; nothing else may stand in it.
    std::string_view idText = f[1];
    if (idText.size() > 2 && idText[0] == '0' && (idText[1] == 'x' || idText[1] == 'X')) idText.remove_prefix(2);
    for (char c : idText) {
        if (HexDigit(c) < 0) return false;
    }
    if (!Hex(idText, 32, id)) return false;
    r.identifier = static_cast<uint32_t>(id);
    r.name = std::string(f[2].substr(0, kFileRequestNameMax));
    if (!Decimal(f[3], r.command)) return false;
    // One request per connection: fields beyond the command's own (a second request sent
    // on the heels of the first) leave it unclear what the board asked for.
    if (r.command == kFileCommandData) {
        if (f.size() != 5 || !Hex(f[4], 64, r.offset)) return false;
    } else if (r.command != kFileCommandDirectory || f.size() != 4) {
        return false;
    }
    out = std::move(r);
    return true;
}

std::string FileRequestText(const FileRequest& request) {
    char text[kFileRequestMax + 1];
    if (request.command == kFileCommandData) {
        std::snprintf(text, sizeof text, "1:%x:%s:%u:%llx", request.identifier, request.name.c_str(), request.command,
                      static_cast<unsigned long long>(request.offset));
    } else {
        std::snprintf(text, sizeof text, "1:%x:%s:%u", request.identifier, request.name.c_str(), request.command);
    }
    return text;
}

}  // namespace devlink
