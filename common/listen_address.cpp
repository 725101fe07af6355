/*
 * Parses ADDR:PORT text into a numeric host and a port and prints it back. inet_pton accepts only
 * literal addresses, so no name is ever looked up.
 */
#include "common/listen_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace common {
namespace {

std::optional<int> PortOf(std::string_view text) {
    // More than five characters fail before the sum can grow large; "65536" has five characters
    // and is refused by the range check below.
    if (text.empty() || text.size() > 5) return std::nullopt;
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + (c - '0');
    }
    if (port > 65535) return std::nullopt;
    return port;
}

}  // namespace

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
    // The last colon splits the text, so "[::1]:80" gives host "[::1]" and port "80". An
    // unbracketed "::1:80" is refused because its host "::1" is not IPv4 text.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::optional<int> port = PortOf(text.substr(colon + 1));
    if (!port) return std::nullopt;
    std::string_view host = text.substr(0, colon);
    if (host.empty()) return ListenAddress{"0.0.0.0", *port};
    const std::string hostText(
        host.size() >= 2 && host.front() == '[' && host.back() == ']' ? host.substr(1, host.size() - 2) : host);
    // The sizes differ only when brackets were stripped, and a bracketed host must then parse as
    // IPv6.
    const bool bracketed = hostText.size() != host.size();
    // An embedded NUL would end c_str early and let inet_pton accept only the text before it.
    if (hostText.find('\0') != std::string::npos) return std::nullopt;
    in_addr v4{};
    in6_addr v6{};
    if (!bracketed && inet_pton(AF_INET, hostText.c_str(), &v4) == 1) return ListenAddress{hostText, *port};
    if (bracketed && inet_pton(AF_INET6, hostText.c_str(), &v6) == 1) return ListenAddress{hostText, *port};
    return std::nullopt;
}

std::string ListenAddressText(const ListenAddress& address) {
    // Any colon marks an IPv6 host, which gets its brackets back, giving "[::1]:80".
    const bool v6 = address.host.find(':') != std::string::npos;
    return (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

}  // namespace common
