// Texts from devices and settings as they go into the alert mail: position texts and device
// names become body lines, settings become header fields. Whatever they hold, the data sent
// must keep its shape: every line ends with CR LF, none passes 998 octets, none is a lone "."
// that would end the data early, and a header that is composed has no line of its own made
// by the texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "farm/ops/smtp_error.h"
#include "farm/ops/smtp_message.h"

namespace {

// Each line ends with CR LF, no CR or LF elsewhere, none longer than `max`.
void CheckLines(const std::string& data, std::size_t max, bool dataLines) {
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t end = data.find("\r\n", at);
        if (end == std::string::npos) std::abort();
        const std::string_view line(data.data() + at, end - at);
        if (line.size() > max) std::abort();
        if (line.find_first_of("\r\n") != std::string_view::npos) std::abort();
        if (dataLines && line == ".") std::abort();
        at = end + 2;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Parts separated by NUL: subject, sender name, X-Mailer, then body lines.
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (;;) {
        const std::size_t nul = text.find('\0', at);
        parts.emplace_back(text.substr(at, nul == std::string_view::npos ? std::string_view::npos : nul - at));
        if (nul == std::string_view::npos) break;
        at = nul + 1;
    }
    while (parts.size() < 4) parts.emplace_back();

    const std::vector<std::string> body(parts.begin() + 3, parts.end());
    for (bool eightBitMime : {false, true}) {
        const farm_ops::BodyEncoding encoding = farm_ops::ChooseBodyEncoding(body, eightBitMime);
        const std::string wire = farm_ops::BodyData(body, encoding);
        CheckLines(wire,
                   encoding == farm_ops::BodyEncoding::SevenBit || encoding == farm_ops::BodyEncoding::EightBit
                       ? farm_ops::kMaxLineOctets
                       : 77,  // 76 and a doubled dot
                   true);
    }

    farm_ops::MailHeaderFields f;
    f.subject = parts[0];
    f.senderName = parts[1];
    f.xMailer = parts[2];
    f.senderAddress = "farm@example.test";
    f.charset = "gbk";
    f.to = {{"", "ops@example.test"}};
    std::tm t{};
    t.tm_year = 125;
    t.tm_mday = 1;
    try {
        const std::string header = farm_ops::ComposeHeader(f, t);
        if (header.size() < 4 || header.compare(header.size() - 4, 4, "\r\n\r\n") != 0) std::abort();
        CheckLines(header.substr(0, header.size() - 2), farm_ops::kMaxLineOctets, false);
    } catch (const farm_ops::ECSmtp& e) {
        if (e.code() != 200) std::abort();  // only a control character may refuse these texts
    }
    return 0;
}
