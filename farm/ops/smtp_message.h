#pragma once
// The message the mail sender transmits: the header block, the date line, encoded words for
// texts beyond ASCII, and the body lines as they go over the wire. Pure functions; the sender
// (csmtp.h) only sends what these return.
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace farm_ops {

inline constexpr const char* kMailBoundary = "__MESSAGE__ID__54yg6f6h6y456345";

struct MailRecipient {
    std::string name;  // always empty in this program
    std::string address;
};

// How the text part travels: plain ASCII as 7bit; 8-bit text as 8bit where the server
// announced 8BITMIME, else as base64.
enum class BodyEncoding { SevenBit, EightBit, Base64 };
const char* BodyEncodingName(BodyEncoding encoding);  // "7bit", "8bit", "base64"

struct MailHeaderFields {
    std::string senderName;
    std::string senderAddress;
    std::string replyTo;
    std::string xMailer;
    std::string subject;  // UTF-8
    std::string charset;  // the message's character set, as declared
    int priority = 3;
    std::vector<MailRecipient> to;
    bool attachments = false;
    BodyEncoding bodyEncoding = BodyEncoding::SevenBit;
};

// RFC 5322: "Date: 5 Mar 2025 09:07:03 +0800" and CR LF. The weekday is left out; the zone is
// the local offset from UTC carried in the time (tm_gmtoff).
std::string DateLine(const std::tm& local);

// A UTF-8 header text as it goes into the header: unchanged when it is printable ASCII, else
// RFC 2047 encoded words ("=?gbk?B?...?=") in the character set, folded so that no word is
// longer than 75 characters. A set that cannot hold the text is replaced by UTF-8.
std::string EncodeHeaderText(std::string_view utf8, const std::string& charset);

// The text in the message's character set; UTF-8 (and `charset` set to it) when the set is
// unknown or cannot hold every character.
std::string TextInCharset(std::string_view utf8, std::string& charset);

// Whether a text holds a byte above 127.
bool HasEightBit(std::string_view bytes);

// Whether a text may stand in a header line or an SMTP command: no CR, LF or other control
// character that could start a line of its own.
bool HeaderSafe(std::string_view text);

// The header block in its order (Date, From, X-Mailer, Reply-To, X-Priority, To, Subject,
// MIME-Version, Content-type, Content-Transfer-Encoding, empty line). Raises ECSmtp: 203
// without recipients, 201 without sender address, 200 for a header text with a line break.
std::string ComposeHeader(const MailHeaderFields& fields, const std::tm& local);

// The body lines, already in the message's character set, as the data that follows the
// header: each line with CR LF (a line of its own for every LF inside it), a leading "." doubled
// so that no line ends the data early; " \r\n" for no lines. Base64 puts the whole text into
// lines of 76 characters.
std::string BodyData(const std::vector<std::string>& lines, BodyEncoding encoding);

// An attachment's name as it is announced: the part after the last slash or backslash, as
// "=?UTF-8?B?...?=".
std::string AttachmentName(std::string_view path);
// The part header that opens an attachment.
std::string AttachmentPartHeader(std::string_view path);

}  // namespace farm_ops
