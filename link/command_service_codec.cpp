#include "link/command_service_codec.h"

#include <algorithm>
#include <cstring>

namespace devlink {

namespace {

void PutBe32(char* p, uint32_t v) {
    p[0] = static_cast<char>(v >> 24);
    p[1] = static_cast<char>(v >> 16);
    p[2] = static_cast<char>(v >> 8);
    p[3] = static_cast<char>(v);
}

void PutLe32(char* p, uint32_t v) {
    p[0] = static_cast<char>(v);
    p[1] = static_cast<char>(v >> 8);
    p[2] = static_cast<char>(v >> 16);
    p[3] = static_cast<char>(v >> 24);
}

uint32_t GetBe32(const char* p) {
    auto b = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

uint32_t GetLe32(const char* p) {
    auto b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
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
    PutBe32(&out[0], version);
    PutBe32(&out[4], remaining);
    PutBe32(&out[8], flag);
    PutBe32(&out[12], code);
    if (SvcLengthBigEndian(code)) {
        PutBe32(&out[16], dataLength);
    } else {
        PutLe32(&out[16], dataLength);
    }
    std::memcpy(&out[20], data.data(), data.size());
    return out;
}

bool req_pkt::unserialize(std::string_view bytes, req_pkt& out) {
    if (bytes.size() != kReqPktSize) return false;
    out.version = GetBe32(&bytes[0]);
    out.remaining = GetBe32(&bytes[4]);
    out.flag = GetBe32(&bytes[8]);
    out.code = GetBe32(&bytes[12]);
    out.dataLength = SvcLengthBigEndian(out.code) ? GetBe32(&bytes[16]) : GetLe32(&bytes[16]);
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
    PutLe32(&out[44], dataLength);
    std::memcpy(&out[48], data.data(), data.size());
    return out;
}

bool rsp_pkt::unserialize(std::string_view bytes, rsp_pkt& out) {
    if (bytes.size() > kRspPktSize) return false;
    char full[kRspPktSize] = {};
    if (!bytes.empty()) std::memcpy(full, bytes.data(), bytes.size());
    std::memcpy(out.header.data(), full, out.header.size());
    std::memcpy(out.status.data(), full + 8, out.status.size());
    out.dataLength = GetLe32(full + 44);
    std::memcpy(out.data.data(), full + 48, out.data.size());
    return true;
}

bool rsp_pkt::StatusStartsWith(std::string_view prefix) const {
    return prefix.size() <= status.size() && std::memcmp(status.data(), prefix.data(), prefix.size()) == 0;
}

std::string rsp_pkt::StatusText() const { return std::string(status.data(), strnlen(status.data(), status.size())); }

void rsp_pkt::SetStatus(std::string_view text) {
    status.fill('\0');
    if (!text.empty()) std::memcpy(status.data(), text.data(), std::min(text.size(), status.size()));
}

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
    std::memset(data.data() + start, 0, room);
    // The field keeps room for its NUL.
    if (!text.empty()) std::memcpy(data.data() + start, text.data(), std::min(text.size(), room - 1));
}

DevNameInfo ParseDevName(const rsp_pkt& reply) {
    DevNameInfo info;
    info.name = reply.TextAt(48, 100);
    info.mac = reply.TextAt(148, 32);
    for (char c : reply.TextAt(180, 32)) {
        if (c != '\r' && c != '\n') info.version += c;
    }
    info.elapsed = reply.TextAt(212, kRspPktSize - 212);
    return info;
}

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
