#include "farm/ops/smtp_message.h"

#include <cstdio>

#include "common/text_codec.h"
#include "farm/ops/ops_text.h"
#include "farm/ops/smtp_auth.h"
#include "farm/ops/smtp_error.h"

namespace farm_ops {

namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// RFC 2047: an encoded word is at most 75 characters.
constexpr std::size_t kEncodedWordMax = 75;
constexpr std::size_t kBase64LineChars = 76;

std::size_t Utf8Length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

bool PrintableAscii(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7e) return false;
    }
    return true;
}

}  // namespace

const char* BodyEncodingName(BodyEncoding encoding) {
    switch (encoding) {
        case BodyEncoding::SevenBit:
            return "7bit";
        case BodyEncoding::EightBit:
            return "8bit";
        case BodyEncoding::Base64:
            return "base64";
    }
    return "7bit";
}

std::string DateLine(const std::tm& local) {
    const int month = local.tm_mon >= 0 && local.tm_mon < 12 ? local.tm_mon : 0;
    const long offsetMinutes = local.tm_gmtoff / 60;
    const long absolute = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    return Format("Date: %d %s %d %02d:%02d:%02d %c%02ld%02ld\r\n", local.tm_mday, kMonths[month],
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, offsetMinutes < 0 ? '-' : '+',
                  absolute / 60, absolute % 60);
}

bool HasEightBit(std::string_view bytes) {
    for (unsigned char c : bytes) {
        if (c >= 0x80) return true;
    }
    return false;
}

bool HeaderSafe(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

std::string TextInCharset(std::string_view utf8, std::string& charset) {
    if (!HasEightBit(utf8)) return std::string(utf8);
    if (auto converted = common::Utf8ToCharset(utf8, charset)) return *converted;
    charset = "UTF-8";
    return std::string(utf8);
}

std::string EncodeHeaderText(std::string_view utf8, const std::string& charset) {
    if (PrintableAscii(utf8)) return std::string(utf8);
    std::string set = charset;
    // Proven once for the whole text, so that every word uses the same set.
    if (!common::Utf8ToCharset(utf8, set)) set = "UTF-8";
    const std::size_t overhead = set.size() + 7;  // "=?" set "?B?" ... "?="
    const std::size_t maxRaw = kEncodedWordMax > overhead ? (kEncodedWordMax - overhead) / 4 * 3 : 3;

    std::vector<std::string> words;
    std::string chunk;  // converted bytes of the word being built
    std::size_t at = 0;
    while (at < utf8.size()) {
        std::size_t length = Utf8Length(static_cast<unsigned char>(utf8[at]));
        if (at + length > utf8.size()) length = utf8.size() - at;
        const std::string_view ch = utf8.substr(at, length);
        std::string converted = common::Utf8ToCharset(ch, set).value_or(std::string(ch));
        if (!chunk.empty() && chunk.size() + converted.size() > maxRaw) {
            words.push_back(chunk);
            chunk.clear();
        }
        chunk += converted;
        at += length;
    }
    if (!chunk.empty()) words.push_back(chunk);

    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += "\r\n ";
        out += "=?" + set + "?B?" + Base64Encode(words[i]) + "?=";
    }
    return out;
}

std::string ComposeHeader(const MailHeaderFields& fields, const std::tm& local) {
    if (fields.to.empty()) throw ECSmtp(kSmtpUndefRecipients);
    if (fields.senderAddress.empty()) throw ECSmtp(kSmtpUndefMailFrom);
    for (const std::string* text : {&fields.senderName, &fields.senderAddress, &fields.replyTo, &fields.xMailer,
                                    &fields.subject, &fields.charset}) {
        if (!HeaderSafe(*text)) throw ECSmtp(kSmtpUndefMsgHeader);
    }
    for (const auto& r : fields.to) {
        if (!HeaderSafe(r.name) || !HeaderSafe(r.address)) throw ECSmtp(kSmtpUndefMsgHeader);
    }

    std::string h = DateLine(local);
    h += "From: ";
    if (!fields.senderName.empty()) h += EncodeHeaderText(fields.senderName, fields.charset);
    h += " <" + fields.senderAddress + ">\r\n";
    if (!fields.xMailer.empty()) h += "X-Mailer: " + fields.xMailer + "\r\n";
    if (!fields.replyTo.empty()) h += "Reply-To: " + fields.replyTo + "\r\n";
    if (fields.priority == 2) {
        h += "X-Priority: 2 (High)\r\n";
    } else if (fields.priority == 4) {
        h += "X-Priority: 4 (Low)\r\n";
    } else {
        h += "X-Priority: 3 (Normal)\r\n";
    }
    h += "To: ";
    for (std::size_t i = 0; i < fields.to.size(); ++i) {
        if (i > 0) h += ",";
        h += EncodeHeaderText(fields.to[i].name, fields.charset) + "<" + fields.to[i].address + ">";
    }
    h += "\r\n";
    h += "Subject: " + (fields.subject.empty() ? std::string(" ") : EncodeHeaderText(fields.subject, fields.charset));
    h += "\r\n";
    h += "MIME-Version: 1.0\r\n";
    if (!fields.attachments) {
        h += "Content-type: text/plain; charset=\"" + fields.charset + "\"\r\n";
    } else {
        h += "Content-Type: multipart/mixed; boundary=\"" + std::string(kMailBoundary) + "\"\r\n";
        h += "\r\n";
        h += "--" + std::string(kMailBoundary) + "\r\n";
        h += "Content-type: text/plain; charset=" + fields.charset + "\r\n";
    }
    h += "Content-Transfer-Encoding: " + std::string(BodyEncodingName(fields.bodyEncoding)) + "\r\n";
    h += "\r\n";
    return h;
}

std::string BodyData(const std::vector<std::string>& lines, BodyEncoding encoding) {
    if (lines.empty()) return " \r\n";
    std::vector<std::string> split;
    for (const auto& line : lines) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t lf = line.find('\n', start);
            std::string piece = line.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
            if (!piece.empty() && piece.back() == '\r') piece.pop_back();
            split.push_back(std::move(piece));
            if (lf == std::string::npos) break;
            start = lf + 1;
        }
    }
    std::string out;
    if (encoding == BodyEncoding::Base64) {
        std::string text;
        for (const auto& line : split) text += line + "\r\n";
        const std::string encoded = Base64Encode(text);
        for (std::size_t at = 0; at < encoded.size(); at += kBase64LineChars) {
            out += encoded.substr(at, kBase64LineChars) + "\r\n";
        }
        return out;
    }
    for (const auto& line : split) {
        if (!line.empty() && line[0] == '.') out += '.';
        out += line + "\r\n";
    }
    return out;
}

std::string AttachmentName(std::string_view path) {
    const std::size_t cut = path.find_last_of("/\\");
    const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    return "=?UTF-8?B?" + Base64Encode(name) + "?=";
}

std::string AttachmentPartHeader(std::string_view path) {
    const std::string name = AttachmentName(path);
    std::string block = "--" + std::string(kMailBoundary) + "\r\n";
    block += "Content-Type: application/x-msdownload; name=\"" + name + "\"\r\n";
    block += "Content-Transfer-Encoding: base64\r\n";
    block += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n";
    block += "\r\n";
    return block;
}

}  // namespace farm_ops
