#pragma once
// The fields of the boards' binary protocols: little-endian fields and fixed text slots of the
// management datagrams, and the big-endian words of the command service's packets. Every read
// is bounded by the bytes actually received and every write by the buffer, so a short packet
// can never make a parser read past it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace devlink::bytes {

inline std::span<uint8_t> AsBytes(std::string& text) { return {reinterpret_cast<uint8_t*>(text.data()), text.size()}; }
inline std::span<const uint8_t> AsBytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline void PutU16(std::span<uint8_t> buf, std::size_t at, uint16_t v) {
    if (at + 2 > buf.size()) return;
    buf[at] = static_cast<uint8_t>(v);
    buf[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void PutU32(std::span<uint8_t> buf, std::size_t at, uint32_t v) {
    if (at + 4 > buf.size()) return;
    for (int i = 0; i < 4; ++i) buf[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void PutU32Be(std::span<uint8_t> buf, std::size_t at, uint32_t v) {
    if (at + 4 > buf.size()) return;
    for (int i = 0; i < 4; ++i) buf[at + i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}

// True and the value when all of the field lies within the received bytes.
inline bool GetU16(std::span<const uint8_t> buf, std::size_t at, uint16_t& v) {
    if (at + 2 > buf.size()) return false;
    v = static_cast<uint16_t>(buf[at] | (buf[at + 1] << 8));
    return true;
}

inline bool GetU32(std::span<const uint8_t> buf, std::size_t at, uint32_t& v) {
    if (at + 4 > buf.size()) return false;
    v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | buf[at + i];
    return true;
}

inline bool GetU32Be(std::span<const uint8_t> buf, std::size_t at, uint32_t& v) {
    if (at + 4 > buf.size()) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | buf[at + i];
    return true;
}

inline bool GetI32(std::span<const uint8_t> buf, std::size_t at, int32_t& v) {
    uint32_t u = 0;
    if (!GetU32(buf, at, u)) return false;
    v = static_cast<int32_t>(u);
    return true;
}

// Writes text into a slot of `slot` bytes; the slot keeps room for the terminator and the
// rest of it stays zero (the buffer was cleared before filling). Longer text is cut.
inline void PutText(std::span<uint8_t> buf, std::size_t at, std::size_t slot, std::string_view text) {
    if (at >= buf.size() || slot == 0) return;
    std::size_t room = std::min(slot - 1, buf.size() - at);
    std::size_t n = std::min(text.size(), room);
    std::memcpy(buf.data() + at, text.data(), n);
}

// Text of a slot up to its terminator, the slot's end or the end of the received bytes.
// False when the slot starts beyond what was received.
inline bool GetText(std::span<const uint8_t> buf, std::size_t at, std::size_t slot, std::string& out) {
    if (at >= buf.size()) return false;
    std::size_t limit = std::min(slot, buf.size() - at);
    const uint8_t* start = buf.data() + at;
    const void* nul = std::memchr(start, 0, limit);
    std::size_t n = nul ? static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - start) : limit;
    out.assign(reinterpret_cast<const char*>(start), n);
    return true;
}

// The same without allocating: a view into the buffer.
inline std::string_view TextView(std::span<const uint8_t> buf, std::size_t at, std::size_t slot) {
    if (at >= buf.size()) return {};
    std::size_t limit = std::min(slot, buf.size() - at);
    const char* start = reinterpret_cast<const char*>(buf.data() + at);
    const void* nul = std::memchr(start, 0, limit);
    return {start, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - start) : limit};
}

}  // namespace devlink::bytes
