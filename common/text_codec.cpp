#include "common/text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>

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
        if (c < 0x80) { ++i; continue; }
        if (c >= 0xC2 && c <= 0xDF) { extra = 1; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { extra = 2; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { extra = 3; cp = c & 0x07; }
        else return false;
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
        case FileEncoding::Gbk: return Utf8ToGbk(crlf);
        case FileEncoding::Utf8: return crlf;
        case FileEncoding::Utf8Bom: return std::string(kBom) + crlf;
    }
    return crlf;
}

bool ReadFileBytes(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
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
