/*
 * Checks command-line words before they are used. A target word is split at its first '=' into a
 * dotted IPv4 address and an optional MAC, and a number argument must be all digits and inside its
 * range. Each check writes its outputs only on success; a failure sets only error.
 */
#include "common/cli_args.h"

#include <charconv>

#include "common/ipv4.h"

namespace common {

bool IsMacDigits(std::string_view text) {
    if (text.size() != 12) return false;
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

bool ParseTargetWord(std::string_view word, std::string& ip, std::string& mac, std::string& error) {
    const std::size_t eq = word.find('=');
    const std::string address(word.substr(0, eq));
    const std::string_view macText = eq == std::string_view::npos ? std::string_view() : word.substr(eq + 1);
    if (!IsDottedIpv4(address)) {
        error = "not a target (a dotted IPv4 address, optionally =MAC): " + std::string(word);
        return false;
    }
    if (eq != std::string_view::npos && !IsMacDigits(macText)) {
        error = "not a MAC address of 12 hexadecimal digits: " + std::string(macText);
        return false;
    }
    ip = address;
    mac = std::string(macText);
    return true;
}

bool ParseIntArgument(std::string_view text, long long min, long long max, const std::string& what, long long& out,
                      std::string& error) {
    long long value = 0;
    std::string_view digits = text;
    // from_chars accepts '-' but no '+', so one '+' is dropped first; a lone "+" leaves nothing
    // and is refused.
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Overflow, trailing text such as "12x", and values outside [min, max] all land here, with out
    // left as it was.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value < min || value > max) {
        error = what + " takes a whole number from " + std::to_string(min) + " to " + std::to_string(max) + ", not '" +
                std::string(text) + "'";
        return false;
    }
    out = value;
    return true;
}

}  // namespace common
