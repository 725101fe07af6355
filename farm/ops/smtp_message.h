#pragma once
// The message the mail sender transmits: the header block (folded, with encoded words for
// texts beyond ASCII), the date line, the Message-ID, and the body as it goes over the wire.
// Pure functions; the sender (csmtp.h) only sends what these return.
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace farm_ops {

inline constexpr const char* kMailBoundary = "__MESSAGE__ID__54yg6f6h6y456345";

// RFC 5322: a header line should stay within 78 characters and must within 998; a body line
// must stay within 998 octets. RFC 2047: a line that holds an encoded word stays within 76.
inline constexpr std::size_t kFoldColumns = 78;
inline constexpr std::size_t kMaxLineOctets = 998;
inline constexpr std::size_t kEncodedLineColumns = 76;
// RFC 5321: a path is at most 256 octets with its angle brackets.
inline constexpr std::size_t kMaxAddressOctets = 254;

struct MailRecipient {
    std::string name;  // always empty in this program
    std::string address;
};

// How the text part travels: plain ASCII as 7bit; 8-bit text as 8bit where the server
// announced 8BITMIME, else as base64; quoted-printable when a line would pass 998 octets or a
// control character would reach the data (base64 when the text is also 8-bit without
// 8BITMIME).
enum class BodyEncoding { SevenBit, EightBit, QuotedPrintable, Base64 };
const char* BodyEncodingName(BodyEncoding encoding);  // "7bit", "8bit", "quoted-printable", "base64"

struct MailHeaderFields {
    std::string senderName;
    std::string senderAddress;
    std::string replyTo;
    std::string xMailer;
    std::string subject;    // UTF-8
    std::string charset;    // the message's character set, as declared
    std::string messageId;  // "<...@domain>"; no line when empty
    int priority = 3;
    std::vector<MailRecipient> to;
    bool attachments = false;
    BodyEncoding bodyEncoding = BodyEncoding::SevenBit;
};

// RFC 5322: "Date: 5 Mar 2025 09:07:03 +0800" and CR LF. The weekday is left out; the zone is
// the local offset from UTC carried in the time (tm_gmtoff).
std::string DateLine(const std::tm& local);

// "<32 hex digits of `random`.seconds@domain>": the domain of the sender's address, or
// `localHost` when the address has none that may stand there, or "localhost.localdomain".
std::string MakeMessageId(std::string_view randomBytes, long long seconds, std::string_view senderAddress,
                          std::string_view localHost);

// The first control character (CR, LF, TAB, any other C0 or DEL) in a text, named ("CR",
// "LF", "TAB", "0x1b"); nothing when there is none. Such a character in a header text or an
// SMTP command could start a line of its own.
std::optional<std::string> ControlCharIn(std::string_view text);
// No control character at all.
bool HeaderSafe(std::string_view text);

// Why the header fields cannot make a header ("the subject holds a control character (LF)",
// "the sender address is 300 octets long ..."), naming the field; nothing when they can.
std::optional<std::string> HeaderFieldFault(const MailHeaderFields& fields);

// RFC 2047 encoded words ("=?gbk?B?...?=") for a UTF-8 text, in the character set when it can
// hold the text, else in UTF-8; whole characters per word, the first word at most
// `firstMax` characters, the others at most 75.
std::vector<std::string> EncodedWords(std::string_view utf8, const std::string& charset, std::size_t firstMax = 75);

// A UTF-8 header text as it goes into the header: unchanged when it is printable ASCII that
// could not be taken for an encoded word, else encoded words folded with CR LF and a blank.
std::string EncodeHeaderText(std::string_view utf8, const std::string& charset);

// One unstructured header field ("Subject", "X-Mailer") with its value, folded at blanks so
// that lines stay within 78 characters where the text allows it, and ending with CR LF. Text
// beyond printable ASCII, text that holds "=?", and a word too long for one line go as
// encoded words, with lines of at most 76 characters.
std::string UnstructuredField(std::string_view name, std::string_view utf8, const std::string& charset);

// The text in the message's character set; UTF-8 (and `charset` set to it) when the set is
// unknown or cannot hold every character.
std::string TextInCharset(std::string_view utf8, std::string& charset);

// Whether a text holds a byte above 127.
bool HasEightBit(std::string_view bytes);

// The header block in its order (Date, Message-ID, From, X-Mailer, Reply-To, X-Priority, To,
// Subject, MIME-Version, Content-type, Content-Transfer-Encoding, empty line). The sender's
// name is quoted or encoded so that no character of it can change the list of authors; long
// fields are folded. Raises ECSmtp: 203 without recipients, 201 without sender address, 200
// (naming the field) for a header text that holds a control character.
std::string ComposeHeader(const MailHeaderFields& fields, const std::tm& local);

// The body lines cut at every line end (CR LF, a lone LF or a lone CR).
std::vector<std::string> BodyLines(const std::vector<std::string>& lines);

// The encoding the body lines (already in the message's character set) need.
BodyEncoding ChooseBodyEncoding(const std::vector<std::string>& lines, bool eightBitMime);

// The body lines, already in the message's character set, as the data that follows the
// header: every line end made CR LF, a leading "." doubled so that no line ends the data
// early; " \r\n" for no lines. Quoted-printable keeps lines within 76 characters with soft
// breaks; base64 puts the whole text into lines of 76 characters.
std::string BodyData(const std::vector<std::string>& lines, BodyEncoding encoding);

// Quoted-printable (RFC 2045) of a text whose lines end with CR LF.
std::string QuotedPrintable(std::string_view text);

// An attachment's name as it is announced: the part after the last slash or backslash, as
// "=?UTF-8?B?...?=".
std::string AttachmentName(std::string_view path);
// The part header that opens an attachment.
std::string AttachmentPartHeader(std::string_view path);

}  // namespace farm_ops
