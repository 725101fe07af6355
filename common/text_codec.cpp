#include "common/text_codec.h"

#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>

#include "common/safe_text.h"
#include "common/unique_fd.h"

namespace common {
namespace {

class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts everything; an unconvertible or broken sequence becomes '?' and is skipped
    // by one byte, so the rest of the text survives. `lost` tells whether that happened.
    std::string Convert(std::string_view in, bool* lost = nullptr) {
        std::string out;
        if (lost) *lost = false;
        if (cd_ == reinterpret_cast<iconv_t>(-1)) return std::string(in);
        out.reserve(in.size() * 2 + 8);
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        char buf[4096];
        while (srcLeft > 0) {
            char* dst = buf;
            std::size_t dstLeft = sizeof buf;
            std::size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            out.append(buf, static_cast<std::size_t>(dst - buf));
            if (rc == static_cast<std::size_t>(-1)) {
                if (errno == E2BIG) continue;
                out += '?';
                if (lost) *lost = true;
                ++src;
                --srcLeft;
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return out;
    }

private:
    iconv_t cd_;
};

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsAscii(std::string_view bytes) {
    for (unsigned char c : bytes) {
        if (c >= 0x80) return false;
    }
    return true;
}

}  // namespace

bool IsValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t extra;
        unsigned int cp;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else
            return false;
        if (i + extra >= s.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

std::string GbkToUtf8(std::string_view gbk) {
    if (IsAscii(gbk)) return std::string(gbk);
    Iconv cv("UTF-8", "GB18030");
    return cv.Convert(gbk);
}

std::optional<std::string> Utf8ToCharset(std::string_view utf8, const std::string& charset) {
    Iconv cv(charset.c_str(), "UTF-8");
    if (!cv.ok()) return std::nullopt;
    bool lost = false;
    std::string out = cv.Convert(utf8, &lost);
    if (lost) return std::nullopt;
    return out;
}

std::string Utf8ToGbk(std::string_view utf8) {
    if (IsAscii(utf8)) return std::string(utf8);
    Iconv cv("GBK", "UTF-8");
    return cv.Convert(utf8);
}

namespace {

// Length of the well-formed UTF-8 sequence of two or more bytes at `at`, or 0.
std::size_t MultiByteSequence(std::string_view s, std::size_t at) {
    const auto byte = [&s](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
    const unsigned lead = byte(at);
    const auto cont = [&byte](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
        return byte(i) >= lo && byte(i) <= hi;
    };
    if (lead >= 0xC2 && lead <= 0xDF) return cont(at + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned lo = lead == 0xE0 ? 0xA0 : 0x80, hi = lead == 0xED ? 0x9F : 0xBF;
        return cont(at + 1, lo, hi) && cont(at + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned lo = lead == 0xF0 ? 0x90 : 0x80, hi = lead == 0xF4 ? 0x8F : 0xBF;
        return cont(at + 1, lo, hi) && cont(at + 2) && cont(at + 3) ? 4 : 0;
    }
    return 0;
}

// A line that is UTF-8 but for a few stray bytes (a device text with a broken character):
// more well-formed multi-byte sequences than stray bytes. GBK text is the other way round,
// since most GBK pairs are no UTF-8 sequence.
bool MostlyUtf8(std::string_view line) {
    std::size_t sequences = 0, stray = 0;
    for (std::size_t i = 0; i < line.size();) {
        if (static_cast<unsigned char>(line[i]) < 0x80) {
            ++i;
        } else if (const std::size_t n = MultiByteSequence(line, i)) {
            ++sequences;
            i += n;
        } else {
            ++stray;
            ++i;
        }
    }
    return sequences > stray;
}

}  // namespace

std::string DecodeFileText(std::string_view bytes, FileEncoding* detected) {
    FileEncoding enc;
    std::string text;
    if (bytes.substr(0, kBom.size()) == kBom) {
        enc = FileEncoding::Utf8Bom;
        text = std::string(bytes.substr(kBom.size()));
    } else if (IsAscii(bytes)) {
        enc = FileEncoding::Gbk;
        text = std::string(bytes);
    } else if (IsValidUtf8(bytes)) {
        enc = FileEncoding::Utf8;
        text = std::string(bytes);
    } else {
        // Not UTF-8 as a whole: each line is decided on its own, so that one device text with
        // a stray byte in a UTF-8 list does not turn every Chinese cell of the file into
        // mojibake. A GBK line is practically never valid UTF-8 (its lead bytes are not).
        enc = FileEncoding::Gbk;
        text.reserve(bytes.size() + bytes.size() / 2);
        while (!bytes.empty()) {
            const std::size_t end = bytes.find('\n');
            const std::string_view line = bytes.substr(0, end == std::string_view::npos ? bytes.size() : end + 1);
            if (IsValidUtf8(line)) {
                text += line;
            } else if (MostlyUtf8(line)) {
                text += ValidUtf8(line);
            } else {
                text += GbkToUtf8(line);
            }
            bytes.remove_prefix(line.size());
        }
    }
    if (detected) *detected = enc;
    return text;
}

std::string ToLf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string ToCrLf(std::string_view text) {
    std::string lf = ToLf(text);
    std::string out;
    out.reserve(lf.size() + lf.size() / 16);
    for (char c : lf) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string EncodeFileText(std::string_view utf8, FileEncoding encoding) {
    std::string crlf = ToCrLf(utf8);
    switch (encoding) {
        case FileEncoding::Gbk:
            return Utf8ToGbk(crlf);
        case FileEncoding::Utf8:
            return crlf;
        case FileEncoding::Utf8Bom:
            return std::string(kBom) + crlf;
    }
    return crlf;
}

bool ReadFileBytes(const std::string& path, std::string& bytes) {
    // read(2) rather than a stream: a folder or a read error is a plain false here, where a
    // stream iterator throws; and a file that never ends (/dev/zero) stops at the bound
    // instead of exhausting memory.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    std::string data;
    char buf[64 * 1024];
    while (true) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        if (data.size() + static_cast<std::size_t>(n) > kMaxReadFileBytes) return false;
        data.append(buf, static_cast<std::size_t>(n));
    }
    bytes = std::move(data);
    return true;
}

bool WriteFileBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

bool ReadTextFile(const std::string& path, std::string& utf8, FileEncoding* detected) {
    std::string bytes;
    if (!ReadFileBytes(path, bytes)) return false;
    utf8 = DecodeFileText(bytes, detected);
    return true;
}

bool WriteTextFile(const std::string& path, std::string_view utf8, FileEncoding encoding) {
    return WriteFileBytes(path, EncodeFileText(utf8, encoding));
}

}  // namespace common
