/*
 * Encodes and decodes the command service's fixed-size packets and holds the per-code rules the
 * sender applies: the flag word, the byte order of the request length, the receive time-out, the
 * success prefix and the reply count rule. A request has big-endian words at 0, 4, 8 and 12, the
 * length at 16 and data from 20. A reply has its header at 0, status from 8, a little-endian
 * length at 44 and data from 48. The reply field helpers take offsets in the whole reply packet.
 */
#include "link/command_service_codec.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "link/wire_bytes.h"

namespace devlink {

namespace {

using bytes::AsBytes;

// A word of a packet whose whole length was checked.
uint32_t WordBe(std::string_view packet, std::size_t at) {
    // The read's result is ignored; both callers pass a buffer of full packet size, so every
    // offset used lies inside it.
    uint32_t v = 0;
    bytes::GetU32Be(AsBytes(packet), at, v);
    return v;
}

uint32_t WordLe(std::string_view packet, std::size_t at) {
    uint32_t v = 0;
    bytes::GetU32(AsBytes(packet), at, v);
    return v;
}

}  // namespace

uint32_t SvcFlag(uint32_t code) {
    switch (code) {
        case SVC_EXEC:
        case SVC_BLINK:
        case SVC_UPGRADE:
        case SVC_SETPOOLS:
        case SVC_GETLOG:
            return 1;
        default:
            return 0;
    }
}

bool SvcLengthBigEndian(uint32_t code) { return code == SVC_UPGRADE; }

std::chrono::milliseconds SvcReceiveTimeout(uint32_t code) {
    switch (code) {
        case SVC_UPGRADE:
        case SVC_SETPOOLS:
        case SVC_DEVNAME:
            return std::chrono::milliseconds(1000);
        default:
            return std::chrono::milliseconds(3000);
    }
}

std::string_view SvcSuccessPrefix(uint32_t code) { return code == SVC_GETLOG ? "SENDFILE" : "200"; }

ReplyCount SvcDefaultReplyCount(uint32_t code) { return code == SVC_EXEC ? ReplyCount::UpTo : ReplyCount::Exact; }

req_pkt req_pkt::Text(uint32_t code, std::string_view text) {
    req_pkt p;
    p.code = code;
    p.flag = SvcFlag(code);
    // Text keeps at most one byte less than the data area, so an overlong text is cut to
    // kPktDataSize - 1 bytes. Raw below may fill the whole area.
    const std::size_t kept = std::min(text.size(), kPktDataSize - 1);
    if (kept) std::memcpy(p.data.data(), text.data(), kept);
    p.dataLength = static_cast<uint32_t>(kept);
    return p;
}

req_pkt req_pkt::Raw(uint32_t code, std::string_view bytes) {
    req_pkt p;
    p.code = code;
    p.flag = SvcFlag(code);
    const std::size_t kept = std::min(bytes.size(), kPktDataSize);
    if (kept) std::memcpy(p.data.data(), bytes.data(), kept);
    p.dataLength = static_cast<uint32_t>(kept);
    return p;
}

std::string req_pkt::serialize() const {
    std::string out(kReqPktSize, '\0');
    const std::span<uint8_t> buf = AsBytes(out);
    bytes::PutU32Be(buf, 0, version);
    bytes::PutU32Be(buf, 4, remaining);
    bytes::PutU32Be(buf, 8, flag);
    bytes::PutU32Be(buf, 12, code);
    // Only the upgrade code writes its length big-endian like the header words; every other code
    // writes it little-endian.
    if (SvcLengthBigEndian(code)) {
        bytes::PutU32Be(buf, 16, dataLength);
    } else {
        bytes::PutU32(buf, 16, dataLength);
    }
    std::memcpy(&out[20], data.data(), data.size());
    return out;
}

// Accepts exactly kReqPktSize bytes. The length word's byte order follows the code that was just
// read.
bool req_pkt::unserialize(std::string_view bytes, req_pkt& out) {
    if (bytes.size() != kReqPktSize) return false;
    out.version = WordBe(bytes, 0);
    out.remaining = WordBe(bytes, 4);
    out.flag = WordBe(bytes, 8);
    out.code = WordBe(bytes, 12);
    out.dataLength = SvcLengthBigEndian(out.code) ? WordBe(bytes, 16) : WordLe(bytes, 16);
    std::memcpy(out.data.data(), &bytes[20], out.data.size());
    return true;
}

std::string req_pkt::DataText() const {
    const auto* begin = reinterpret_cast<const char*>(data.data());
    return std::string(begin, strnlen(begin, data.size()));
}

std::string rsp_pkt::serialize() const {
    std::string out(kRspPktSize, '\0');
    std::memcpy(&out[0], header.data(), header.size());
    std::memcpy(&out[8], status.data(), status.size());
    bytes::PutU32(AsBytes(out), 44, dataLength);
    std::memcpy(&out[48], data.data(), data.size());
    return out;
}

bool rsp_pkt::unserialize(std::string_view bytes, rsp_pkt& out) {
    // A short reply is accepted and zero-padded to full size; only one longer than kRspPktSize is
    // rejected.
    if (bytes.size() > kRspPktSize) return false;
    char full[kRspPktSize] = {};
    if (!bytes.empty()) std::memcpy(full, bytes.data(), bytes.size());
    std::memcpy(out.header.data(), full, out.header.size());
    std::memcpy(out.status.data(), full + 8, out.status.size());
    out.dataLength = WordLe(std::string_view(full, sizeof full), 44);
    std::memcpy(out.data.data(), full + 48, out.data.size());
    return true;
}

// A prefix longer than the status field never matches.
bool rsp_pkt::StatusStartsWith(std::string_view prefix) const {
    return prefix.size() <= status.size() && std::memcmp(status.data(), prefix.data(), prefix.size()) == 0;
}

std::string rsp_pkt::StatusText() const { return std::string(status.data(), strnlen(status.data(), status.size())); }

void rsp_pkt::SetStatus(std::string_view text) {
    status.fill('\0');
    if (!text.empty()) std::memcpy(status.data(), text.data(), std::min(text.size(), status.size()));
}

// Offsets count from the reply's start and data begins at 48. So TextAt(148, 32) reads data bytes
// 100 to 131 and stops at the first NUL.
std::string rsp_pkt::TextAt(std::size_t replyOffset, std::size_t width) const {
    if (replyOffset < 48 || replyOffset >= kRspPktSize) return {};
    const std::size_t start = replyOffset - 48;
    const std::size_t room = std::min(width, data.size() - start);
    const auto* begin = reinterpret_cast<const char*>(data.data()) + start;
    return std::string(begin, strnlen(begin, room));
}

void rsp_pkt::SetTextAt(std::size_t replyOffset, std::size_t width, std::string_view text) {
    if (replyOffset < 48 || replyOffset >= kRspPktSize) return;
    const std::size_t start = replyOffset - 48;
    const std::size_t room = std::min(width, data.size() - start);
    if (room == 0) return;
    // The whole field is cleared first, so a shorter text leaves no old bytes behind it.
    std::memset(data.data() + start, 0, room);
    // The field keeps room for its NUL.
    if (!text.empty()) std::memcpy(data.data() + start, text.data(), std::min(text.size(), room - 1));
}

DevNameInfo ParseDevName(const rsp_pkt& reply) {
    DevNameInfo info;
    info.name = reply.TextAt(48, 100);
    info.mac = reply.TextAt(148, 32);
    // CR and LF are dropped wherever they occur in the version field.
    for (char c : reply.TextAt(180, 32)) {
        if (c != '\r' && c != '\n') info.version += c;
    }
    // The elapsed text runs from offset 212 to the end of the reply.
    info.elapsed = reply.TextAt(212, kRspPktSize - 212);
    return info;
}

// Writes the fields at the same offsets ParseDevName reads. The version is written as given, so
// any CR or LF in it is removed only when it is parsed.
rsp_pkt MakeDevNameReply(const DevNameInfo& info, std::string_view status) {
    rsp_pkt reply;
    reply.SetStatus(status);
    reply.SetTextAt(48, 100, info.name);
    reply.SetTextAt(148, 32, info.mac);
    reply.SetTextAt(180, 32, info.version);
    reply.SetTextAt(212, kRspPktSize - 212, info.elapsed);
    return reply;
}

}  // namespace devlink
