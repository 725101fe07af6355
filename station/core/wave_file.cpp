/*
 * Reads an alert sound in two steps. LoadWaveFile checks that the path is a regular file within
 * the size cap, reads its bytes and hands them to ParseWave. ParseWave checks the "WAVE" tag and
 * reads the PCM format chunk found right after the 12-byte RIFF header. It then walks the chunks
 * that follow and appends every "data" body to one sample buffer. Both steps share the
 * little-endian field readers.
 */
#include "station/core/wave_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace station {

namespace {

constexpr std::size_t kRiffHeader = 12;
constexpr std::size_t kChunkHeader = 8;
constexpr std::size_t kPcmFormatSize = 16;
constexpr uint16_t kFormatPcm = 1;

// Assembles the four bytes at `at`, lowest byte first: 10 27 00 00 gives 0x2710, which is 10000.
// The caller must already know that at+3 lies inside the span.
uint32_t Le32(std::span<const uint8_t> b, std::size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

uint16_t Le16(std::span<const uint8_t> b, std::size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

bool IdIs(std::span<const uint8_t> b, std::size_t at, const char* id, std::size_t n) {
    return std::memcmp(b.data() + at, id, n) == 0;
}

}  // namespace

bool PlayableSampleWidth(uint16_t bitsPerSample) {
    return bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32;
}

std::optional<WaveSound> ParseWave(std::span<const uint8_t> bytes) {
    // The shortest input that is accepted holds the RIFF header, one chunk header and the 16 PCM
    // format bytes: 12 + 8 + 16 = 36 bytes.
    if (bytes.size() < kRiffHeader + kChunkHeader + kPcmFormatSize) return std::nullopt;
    if (!IdIs(bytes, 8, "WAVE", 4)) return std::nullopt;
    const uint64_t riffSize = Le32(bytes, 4);

    std::size_t pos = kRiffHeader;
    if (!IdIs(bytes, pos, "fmt", 3)) return std::nullopt;
    const uint32_t formatSize = Le32(bytes, pos + 4);
    if (Le16(bytes, pos + 8) != kFormatPcm) return std::nullopt;
    WaveSound sound;
    sound.channels = Le16(bytes, pos + 10);
    sound.sampleRate = Le32(bytes, pos + 12);
    // Bits per sample lies 10 bytes after the sample rate, past the byte rate (4 bytes) and the
    // block align (2 bytes).
    sound.bitsPerSample = Le16(bytes, pos + 22);
    if (sound.channels == 0 || sound.channels > kMaxWaveChannels || sound.sampleRate == 0 ||
        sound.sampleRate > kMaxWaveSampleRate || !PlayableSampleWidth(sound.bitsPerSample)) {
        return std::nullopt;
    }
    // A format chunk longer than the PCM fields (some writers add an empty extension) is
    // skipped whole, so that the next chunk header is read where it is.
    pos += kChunkHeader + std::max<std::size_t>(kPcmFormatSize, formatSize);

    // Each pass needs a whole 8-byte header, and chunks other than "data" are stepped over.
    // Reading stops at a body that starts at or past the RIFF size value, or whose length is more
    // than what is left. With 1000 bytes and a body at 44, a length of 2000 stops the walk, since
    // 2000 > 956.
    while (pos + kChunkHeader <= bytes.size()) {
        const std::size_t body = pos + kChunkHeader;
        if (body >= riffSize) break;
        const uint64_t length = Le32(bytes, pos + 4);
        if (length > bytes.size() - body) break;
        if (IdIs(bytes, pos, "data", 4)) {
            sound.samples.insert(sound.samples.end(), bytes.begin() + static_cast<std::ptrdiff_t>(body),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(body + length));
        }
        pos = body + static_cast<std::size_t>(length);
    }
    return sound;
}

std::optional<WaveSound> LoadWaveFile(const std::string& path, std::string* why) {
    auto fail = [why](std::string text) -> std::optional<WaveSound> {
        if (why) *why = std::move(text);
        return std::nullopt;
    };
    std::error_code error;
    // Only a regular file: a FIFO or a device would never end.
    if (!std::filesystem::is_regular_file(path, error)) return fail("not a regular file");
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return fail(error.message());
    if (size > kMaxWaveFileBytes) {
        return fail("larger than " + std::to_string(kMaxWaveFileBytes >> 20) + " MiB, too long for an alert");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot be opened");
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A short read shrinks the buffer to the bytes actually read, so the parser never sees
    // unfilled zeros.
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    std::optional<WaveSound> sound = ParseWave(bytes);
    if (!sound) return fail("not a PCM WAVE file of 8, 16, 24 or 32 bits per sample");
    return sound;
}

}  // namespace station
