#include "link/datagram_filter.h"

#include <arpa/inet.h>

#include <cstring>

#include "link/dev_package.h"
#include "link/wire_bytes.h"

namespace devlink {

namespace {

// atoi: the leading decimal digits, optionally signed; anything else reads as 0.
long LeadingDecimal(std::string_view part) {
    std::size_t i = 0;
    bool negative = false;
    if (i < part.size() && (part[i] == '+' || part[i] == '-')) negative = part[i++] == '-';
    long v = 0;
    for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) {
        if (v < 100000000) v = v * 10 + (part[i] - '0');
    }
    return negative ? -v : v;
}

}  // namespace

bool PassesAddressFilter(std::string_view text, int netmask, int begin, int end) {
    std::string_view parts[4];
    std::size_t count = 0;
    std::size_t start = 0;
    while (count < 4) {
        std::size_t dot = text.find('.', start);
        parts[count++] = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (count < 3) return true;
    if (netmask >= 0 && LeadingDecimal(parts[2]) != netmask) return false;
    if (count < 4) return true;
    long fourth = LeadingDecimal(parts[3]);
    if (begin != -1 && fourth < begin) return false;
    if (end != -1 && fourth > end) return false;
    return true;
}

ListenVerdict ScreenDatagram(std::span<uint8_t> buf, std::size_t length, uint32_t senderHostOrder,
                             const ListenRules& rules) {
    length = std::min(length, buf.size());
    auto received = std::span<const uint8_t>(buf.data(), length);
    uint32_t magic = 0, type = 0;
    if (!ParseHeader(received, magic, type)) return ListenVerdict::Short;
    if (magic != kDevMagic) return ListenVerdict::WrongMagic;
    if (IsRequestType(type)) return ListenVerdict::Request;

    std::string_view text = bytes::TextView(received, off::kTarget, kTextSlot);
    if (rules.filter) {
        int mask = rules.filter->netmask.load(std::memory_order_relaxed);
        int begin = rules.filter->ipBegin.load(std::memory_order_relaxed);
        int end = rules.filter->ipEnd.load(std::memory_order_relaxed);
        if (!PassesAddressFilter(text, mask, begin, end)) return ListenVerdict::Filtered;
    }
    if (rules.substituteAllBoards && text == kAllBoards && buf.size() >= off::kTarget + kTextSlot) {
        char address[INET_ADDRSTRLEN] = {};
        in_addr a{};
        a.s_addr = htonl(senderHostOrder);
        inet_ntop(AF_INET, &a, address, sizeof address);
        std::memset(buf.data() + off::kTarget, 0, kTextSlot);
        std::memcpy(buf.data() + off::kTarget, address, std::strlen(address));
    }
    return ListenVerdict::Queue;
}

}  // namespace devlink
