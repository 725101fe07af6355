/*
 * Builds the header and body text of a plain or multipart mail. ComposeHeader checks every field
 * for control characters and address limits and throws ECSmtp before writing anything. It then
 * lays out From, To, Subject and X-Mailer, folding plain text at blanks and turning other text
 * into RFC 2047 encoded words. ChooseBodyEncoding and BodyData both split the body through
 * BodyLines, so the choice and the rendering see the same lines. The caller must pass BodyData the
 * same encoding as fields.bodyEncoding, because the header names it. AttachmentPartHeader opens
 * each further part of a multipart mail.
 */
#include "farm/ops/smtp_message.h"

#include <cstdio>

#include "common/text_codec.h"
#include "farm/ops/ops_text.h"
#include "farm/ops/smtp_auth.h"
#include "farm/ops/smtp_error.h"

namespace farm_ops {

namespace {

// English abbreviations as RFC 5322 needs, indexed by tm_mon.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// RFC 2047: an encoded word is at most 75 characters.
constexpr std::size_t kEncodedWordMax = 75;
// The base64 body is cut into lines of this many characters, so 100 encoded characters become 76
// and 24.
constexpr std::size_t kBase64LineChars = 76;
// RFC 2045: a quoted-printable line is at most 76 characters, its soft break's "=" included.
constexpr std::size_t kQuotedPrintableChars = 76;
// An ASCII sender name goes as it is or quoted up to this length (a quoted name cannot fold
// inside, and its line must stay within 998), as encoded words beyond it. Readers that put a
// blank between adjacent encoded words of a name (Python's email package does) then still
// read a short ASCII name exactly.
constexpr std::size_t kPlainNameMax = 900;

// A continuation or invalid lead byte counts as 1, so callers still advance. 0xE4 gives 3.
std::size_t Utf8Length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

// Only 0x20 to 0x7e; an empty text passes.
bool PrintableAscii(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7e) return false;
    }
    return true;
}

// RFC 5322 atext, and the blank between atoms: a name of these needs no quotes.
bool AtextOrBlank(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') return true;
    return std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Used only to pick the Message-ID domain. The domain needs letters, digits, dots and hyphens,
// with no dot at either end and at most 253 characters.
bool DomainChars(std::string_view domain) {
    if (domain.empty() || domain.size() > 253 || domain.front() == '.' || domain.back() == '.') return false;
    for (unsigned char c : domain) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Tokens on lines of at most `columns`: the first right after `start`, each further one after
// `joiner` on the same line while it fits, else on a folded line of its own (CR LF, blank).
std::string Layout(std::string start, const std::vector<std::string>& tokens, std::string_view joiner,
                   std::size_t columns) {
    // The line count starts after start and restarts at 1 after a fold, counting its blank. A
    // token is never split, so one longer than columns still takes a whole line. With columns 20
    // and start "From: ", token "abcdefghij" reaches 16. Adding " <a@b>" would make 22, so "<a@b>"
    // goes onto a folded line and the count becomes 6.
    std::string out = std::move(start);
    std::size_t line = out.size();
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        if (i == 0) {
            out += t;
            line += t.size();
        } else if (line + joiner.size() + t.size() > columns) {
            out += "\r\n " + t;
            line = 1 + t.size();
        } else {
            out += joiner;
            out += t;
            line += joiner.size() + t.size();
        }
    }
    return out + "\r\n";
}

// Folds a printable ASCII text at its blanks: a fold goes before a blank that leads a word,
// once the line would pass 78 characters, and never leaves a line of blanks only.
std::string FoldAtBlanks(std::string start, std::string_view text) {
    std::string out = std::move(start);
    std::size_t line = out.size();
    bool content = false;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = i;
        if (text[j] == ' ') ++j;
        while (j < text.size() && text[j] != ' ') ++j;
        const std::string_view segment = text.substr(i, j - i);
        // A segment is one optional leading blank plus a run of non-blanks. A lone blank is no
        // word, so runs of blanks never fold.
        const bool word = segment.size() > (segment[0] == ' ' ? 1u : 0u);
        // The fold puts the segment's own blank at the start of the new line, where it serves as
        // the folding white space.
        if (word && segment[0] == ' ' && content && line + segment.size() > kFoldColumns) {
            out += "\r\n";
            line = 0;
        }
        out += segment;
        line += segment.size();
        content = content || word;
        i = j;
    }
    return out + "\r\n";
}

// Whether a text must go as encoded words after `prefixColumns` characters of field name.
bool NeedsEncodedWords(std::string_view text, std::size_t prefixColumns) {
    // Non-ASCII or control bytes, or "=?" (which would read as an encoded word), force encoding.
    if (!PrintableAscii(text) || text.find("=?") != std::string_view::npos) return true;
    // A fold may go only before a blank that leads a word, once a word is on the line: the
    // stretches between such places (the first one after the field's name) must each fit.
    std::size_t start = 0;
    std::size_t extra = prefixColumns;
    // text[0] is read without a check, so the text must not be empty; UnstructuredField returns
    // earlier for empty text.
    bool word = text[0] != ' ';
    for (std::size_t i = 1; i <= text.size(); ++i) {
        // A fold place is a blank followed by a non-blank, once a word has appeared.
        const bool foldable = word && i < text.size() && text[i] == ' ' && i + 1 < text.size() && text[i + 1] != ' ';
        if (i < text.size() && text[i] != ' ') word = true;
        if (!foldable && i < text.size()) continue;
        // Only the first stretch carries the field name's width. Any stretch that cannot fit
        // between fold places forces encoded words.
        if (extra + (i - start) > kMaxLineOctets) return true;
        start = i;
        extra = 0;
    }
    return false;
}

std::optional<std::string> FieldFault(std::string_view what, std::string_view text) {
    // The message names the field and the character, as CR, LF, TAB or a hex byte.
    if (const auto c = ControlCharIn(text)) return std::string(what) + " holds a control character (" + *c + ")";
    return std::nullopt;
}

std::optional<std::string> AddressFault(std::string_view what, std::string_view address) {
    if (auto fault = FieldFault(what, address)) return fault;
    // ComposeHeader wraps addresses in "<" and ">", so these would break the field. An empty
    // address passes here.
    if (address.find_first_of("<>") != std::string_view::npos) return std::string(what) + " holds \"<\" or \">\"";
    if (address.size() > kMaxAddressOctets) {
        return Format("%s is %zu octets long (at most %zu)", std::string(what).c_str(), address.size(),
                      kMaxAddressOctets);
    }
    return std::nullopt;
}

std::vector<std::string> PhraseTokens(std::string_view name, const std::string& charset, std::size_t firstMax) {
    // A name of atext and blanks goes bare. Any other ASCII name is quoted, with "\" before each
    // '"' and '\'. Ann "A" becomes "Ann \"A\"" inside quotes. Past kPlainNameMax even ASCII goes
    // as encoded words.
    if (PrintableAscii(name) && name.find("=?") == std::string_view::npos) {
        bool plain = true;
        for (unsigned char c : name) plain = plain && AtextOrBlank(c);
        std::string quoted = "\"";
        for (char c : name) {
            if (c == '"' || c == '\\') quoted += '\\';
            quoted += c;
        }
        quoted += "\"";
        std::string token = plain ? std::string(name) : quoted;
        if (token.size() <= kPlainNameMax) return {token};
    }
    return EncodedWords(name, charset, firstMax);
}

}  // namespace

const char* BodyEncodingName(BodyEncoding encoding) {
    switch (encoding) {
        case BodyEncoding::SevenBit:
            return "7bit";
        case BodyEncoding::EightBit:
            return "8bit";
        case BodyEncoding::QuotedPrintable:
            return "quoted-printable";
        case BodyEncoding::Base64:
            return "base64";
    }
    // Reached only for a value outside the enum.
    return "7bit";
}

std::string DateLine(const std::tm& local) {
    // An out-of-range month falls back to "Jan", so kMonths is never indexed out of bounds.
    const int month = local.tm_mon >= 0 && local.tm_mon < 12 ? local.tm_mon : 0;
    // tm_gmtoff holds seconds east of UTC. -16200 gives -270 minutes, written "-0430"; 19800 gives
    // "+0530".
    const long offsetMinutes = local.tm_gmtoff / 60;
    const long absolute = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    return Format("Date: %d %s %d %02d:%02d:%02d %c%02ld%02ld\r\n", local.tm_mday, kMonths[month], local.tm_year + 1900,
                  local.tm_hour, local.tm_min, local.tm_sec, offsetMinutes < 0 ? '-' : '+', absolute / 60,
                  absolute % 60);
}

std::string MakeMessageId(std::string_view randomBytes, long long seconds, std::string_view senderAddress,
                          std::string_view localHost) {
    // Uses the domain after the sender's last '@'. If it fails DomainChars, the local host is
    // used, then "localhost.localdomain". Random bytes ab 01 and seconds 42 give
    // "<ab01.42@domain>".
    const std::size_t at = senderAddress.rfind('@');
    std::string_view domain = at == std::string_view::npos ? std::string_view() : senderAddress.substr(at + 1);
    if (!DomainChars(domain)) domain = DomainChars(localHost) ? localHost : std::string_view("localhost.localdomain");
    return "<" + HexLower(randomBytes) + "." + std::to_string(seconds) + "@" + std::string(domain) + ">";
}

bool HasEightBit(std::string_view bytes) {
    for (unsigned char c : bytes) {
        if (c >= 0x80) return true;
    }
    return false;
}

// Reports only the first control character; DEL counts as one, bytes from 0x80 do not.
std::optional<std::string> ControlCharIn(std::string_view text) {
    for (unsigned char c : text) {
        if (c == '\r') return "CR";
        if (c == '\n') return "LF";
        if (c == '\t') return "TAB";
        if (c < 0x20 || c == 0x7f) return Format("0x%02x", c);
    }
    return std::nullopt;
}

bool HeaderSafe(std::string_view text) { return !ControlCharIn(text).has_value(); }

std::optional<std::string> HeaderFieldFault(const MailHeaderFields& f) {
    // The check order decides which fault is reported: the free texts, the sender, the reply-to
    // address, then the recipients numbered from 1.
    const std::pair<const char*, const std::string*> texts[] = {
        {"the sender name", &f.senderName},
        {"the X-Mailer text", &f.xMailer},
        {"the subject", &f.subject},
        {"the character set", &f.charset},
    };
    for (const auto& [what, text] : texts) {
        if (auto fault = FieldFault(what, *text)) return fault;
    }
    if (auto fault = AddressFault("the sender address", f.senderAddress)) return fault;
    if (auto fault = AddressFault("the reply-to address", f.replyTo)) return fault;
    for (std::size_t i = 0; i < f.to.size(); ++i) {
        const std::string what = Format("recipient %zu", i + 1);
        if (auto fault = FieldFault(what + "'s name", f.to[i].name)) return fault;
        if (auto fault = AddressFault(what, f.to[i].address)) return fault;
    }
    return std::nullopt;
}

// charset is both input and output. ASCII text returns untouched. If conversion fails, charset
// becomes "UTF-8" so that the label matches the bytes returned.
std::string TextInCharset(std::string_view utf8, std::string& charset) {
    if (!HasEightBit(utf8)) return std::string(utf8);
    if (auto converted = common::Utf8ToCharset(utf8, charset)) return *converted;
    charset = "UTF-8";
    return std::string(utf8);
}

std::vector<std::string> EncodedWords(std::string_view utf8, const std::string& charset, std::size_t firstMax) {
    std::string set = charset;
    // Proven once for the whole text, so that every word uses the same set.
    if (!common::Utf8ToCharset(utf8, set)) set = "UTF-8";
    // For the set "UTF-8" the overhead is 12. A 75-character word then holds (75-12)/4*3 = 45
    // bytes, which encode to 60 characters, 72 in all. Below overhead+4 the limit is 3 bytes.
    const std::size_t overhead = set.size() + 7;  // "=?" set "?B?" ... "?="
    const auto rawMax = [overhead](std::size_t wordMax) {
        return wordMax > overhead + 4 ? (wordMax - overhead) / 4 * 3 : 3;
    };
    std::size_t limit = rawMax(std::min(firstMax, kEncodedWordMax));

    std::vector<std::string> chunks;
    std::string chunk;  // converted bytes of the word being built
    std::size_t at = 0;
    while (at < utf8.size()) {
        // Converting one character at a time keeps a multi-byte character whole within one word. A
        // cut-off sequence at the end is taken as what is left.
        std::size_t length = Utf8Length(static_cast<unsigned char>(utf8[at]));
        if (at + length > utf8.size()) length = utf8.size() - at;
        const std::string_view ch = utf8.substr(at, length);
        std::string converted = common::Utf8ToCharset(ch, set).value_or(std::string(ch));
        // A character larger than the limit still gets a word of its own, because the chunk is
        // never left empty.
        if (!chunk.empty() && chunk.size() + converted.size() > limit) {
            chunks.push_back(chunk);
            chunk.clear();
            // Only the first word is sized by firstMax; the later ones may fill kEncodedWordMax.
            limit = rawMax(kEncodedWordMax);
        }
        chunk += converted;
        at += length;
    }
    if (!chunk.empty()) chunks.push_back(chunk);

    std::vector<std::string> words;
    for (const auto& c : chunks) words.push_back("=?" + set + "?B?" + Base64Encode(c) + "?=");
    return words;
}

std::string EncodeHeaderText(std::string_view utf8, const std::string& charset) {
    if (PrintableAscii(utf8) && utf8.find("=?") == std::string_view::npos) return std::string(utf8);
    std::string out;
    for (const auto& word : EncodedWords(utf8, charset)) {
        // One encoded word per folded line.
        if (!out.empty()) out += "\r\n ";
        out += word;
    }
    return out;
}

std::string UnstructuredField(std::string_view name, std::string_view utf8, const std::string& charset) {
    const std::string start = std::string(name) + ": ";
    // An empty value is written as a single blank after the name.
    if (utf8.empty()) return start + " \r\n";
    if (!NeedsEncodedWords(utf8, start.size())) return FoldAtBlanks(start, utf8);
    // The first word must fit after the name. For "Subject: " that is kEncodedLineColumns - 9.
    return Layout(start, EncodedWords(utf8, charset, kEncodedLineColumns - start.size()), " ", kEncodedLineColumns);
}

std::string ComposeHeader(const MailHeaderFields& fields, const std::tm& local) {
    // All checks run before any text is built, so a failure returns no partial header.
    if (fields.to.empty()) throw ECSmtp(kSmtpUndefRecipients);
    if (fields.senderAddress.empty()) throw ECSmtp(kSmtpUndefMailFrom, "no sender address is set");
    if (const auto fault = HeaderFieldFault(fields)) throw ECSmtp(kSmtpUndefMsgHeader, *fault);

    std::string h = DateLine(local);
    if (!fields.messageId.empty()) h += "Message-ID: " + fields.messageId + "\r\n";
    const std::string address = "<" + fields.senderAddress + ">";
    if (fields.senderName.empty()) {
        h += "From:  " + address + "\r\n";
    } else {
        // The first token's room is what is left after "From: ", which is 6 characters.
        std::vector<std::string> tokens = PhraseTokens(fields.senderName, fields.charset, kEncodedLineColumns - 6);
        tokens.push_back(address);
        h += Layout("From: ", tokens, " ", kEncodedLineColumns);
    }
    if (!fields.xMailer.empty()) h += UnstructuredField("X-Mailer", fields.xMailer, fields.charset);
    if (!fields.replyTo.empty()) h += "Reply-To: " + fields.replyTo + "\r\n";
    // Only 2 and 4 are recognised; every other value is written as Normal.
    if (fields.priority == 2) {
        h += "X-Priority: 2 (High)\r\n";
    } else if (fields.priority == 4) {
        h += "X-Priority: 4 (Low)\r\n";
    } else {
        h += "X-Priority: 3 (Normal)\r\n";
    }
    std::vector<std::string> to;
    for (std::size_t i = 0; i < fields.to.size(); ++i) {
        // Every recipient but the last carries its comma on its last token. With an empty joiner,
        // "<a@x>," and "<b@y>" join as "<a@x>,<b@y>" unless folded.
        const std::string comma = i + 1 < fields.to.size() ? "," : "";
        if (fields.to[i].name.empty()) {
            to.push_back("<" + fields.to[i].address + ">" + comma);
            continue;
        }
        // A named recipient: its name, a blank, its address; the name's words fold like any.
        std::vector<std::string> phrase = PhraseTokens(fields.to[i].name, fields.charset, kEncodedWordMax);
        // The address is glued to the name's last word, so the address never starts a folded line
        // of its own.
        phrase.back() += " <" + fields.to[i].address + ">" + comma;
        to.insert(to.end(), phrase.begin(), phrase.end());
    }
    h += Layout("To: ", to, "", kFoldColumns);
    h += UnstructuredField("Subject", fields.subject, fields.charset);
    h += "MIME-Version: 1.0\r\n";
    // With attachments, the multipart header is followed at once by the first boundary and the
    // text part's own header, so the body written next is the first part.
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

// CR, LF or CRLF each end a line, and CRLF counts once: "a\r\nb\rc" gives "a", "b" and "c". An
// empty input string gives one empty line, and a trailing LF gives a trailing empty line.
std::vector<std::string> BodyLines(const std::vector<std::string>& lines) {
    std::vector<std::string> split;
    for (const auto& line : lines) {
        std::string piece;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '\r' || c == '\n') {
                split.push_back(std::move(piece));
                piece.clear();
                if (c == '\r' && i + 1 < line.size() && line[i + 1] == '\n') ++i;
                continue;
            }
            piece += c;
        }
        split.push_back(std::move(piece));
    }
    return split;
}

BodyEncoding ChooseBodyEncoding(const std::vector<std::string>& lines, bool eightBitMime) {
    bool eightBit = false;
    bool unfit = false;  // too long for a line of the data, or a control character in it
    for (const auto& line : BodyLines(lines)) {
        eightBit = eightBit || HasEightBit(line);
        // The leading '.' that dot-stuffing will add counts toward the limit, so a line of
        // kMaxLineOctets starting with '.' is unfit.
        const std::size_t stuffed = line.size() + (!line.empty() && line[0] == '.' ? 1 : 0);
        unfit = unfit || stuffed > kMaxLineOctets;
        for (unsigned char c : line) unfit = unfit || ((c < 0x20 && c != '\t') || c == 0x7f);
    }
    // 8-bit bytes without 8BITMIME always go as base64, even if a line is also unfit.
    if (eightBit && !eightBitMime) return BodyEncoding::Base64;
    if (unfit) return BodyEncoding::QuotedPrintable;
    return eightBit ? BodyEncoding::EightBit : BodyEncoding::SevenBit;
}

// The input is CRLF lines, and the hard breaks stay. '=', bytes outside 33 to 126, and a blank or
// tab ending a line become =XX, so "a " at a line's end becomes "a=20".
std::string QuotedPrintable(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        const bool lastWithoutBreak = end == std::string_view::npos;
        if (lastWithoutBreak) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        std::size_t column = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            const bool atEnd = i + 1 == line.size();
            std::string unit;
            if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !atEnd)) {
                unit = static_cast<char>(c);
            } else {
                unit = {'=', kHex[c >> 4], kHex[c & 15]};
            }
            // Room for the unit, and for a soft break's "=" unless the line ends with it.
            const std::size_t room = atEnd ? kQuotedPrintableChars : kQuotedPrintableChars - 1;
            if (column + unit.size() > room) {
                out += "=\r\n";
                column = 0;
            }
            out += unit;
            column += unit.size();
        }
        if (!lastWithoutBreak) out += "\r\n";
        at = lastWithoutBreak ? text.size() : end + 2;
    }
    return out;
}

std::string BodyData(const std::vector<std::string>& lines, BodyEncoding encoding) {
    // No lines give one blank line, so the data is never empty.
    if (lines.empty()) return " \r\n";
    std::string text;
    for (const auto& line : BodyLines(lines)) text += line + "\r\n";
    if (encoding == BodyEncoding::Base64) {
        std::string out;
        const std::string encoded = Base64Encode(text);
        // Base64's alphabet has no '.', so these lines need no dot-stuffing.
        for (std::size_t at = 0; at < encoded.size(); at += kBase64LineChars) {
            out += encoded.substr(at, kBase64LineChars) + "\r\n";
        }
        return out;
    }
    if (encoding == BodyEncoding::QuotedPrintable) text = QuotedPrintable(text);
    std::string out;
    std::size_t at = 0;
    // Doubles a leading '.' on each line, so that no line reads as the end of the data. The find
    // never fails, because every line here ends with CRLF, quoted-printable output included.
    while (at < text.size()) {
        if (text[at] == '.') out += '.';
        const std::size_t end = text.find("\r\n", at);
        out.append(text, at, end - at + 2);
        at = end + 2;
    }
    return out;
}

// Keeps only the part after the last '/' or '\' and always writes it as a UTF-8 encoded word.
// "C:\logs\a.txt" gives "=?UTF-8?B?YS50eHQ=?=".
std::string AttachmentName(std::string_view path) {
    const std::size_t cut = path.find_last_of("/\\");
    const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    return "=?UTF-8?B?" + Base64Encode(name) + "?=";
}

std::string AttachmentPartHeader(std::string_view path) {
    const std::string name = AttachmentName(path);
    // The boundary line opens the part, and the blank line at the end closes its header, so the
    // part's content follows directly.
    std::string block = "--" + std::string(kMailBoundary) + "\r\n";
    block += "Content-Type: application/x-msdownload; name=\"" + name + "\"\r\n";
    block += "Content-Transfer-Encoding: base64\r\n";
    block += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n";
    block += "\r\n";
    return block;
}

}  // namespace farm_ops
