#pragma once
// The alert sound file (devDown.wav): a RIFF "WAVE" file with a PCM format chunk (8, 16, 24 or
// 32 bits per sample) and one or more "data" chunks, whose sample bytes are taken in file
// order as one sound. An alert lasts seconds: a file beyond kMaxWaveFileBytes is refused
// rather than read into memory.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace station {

struct WaveSound {
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
    std::vector<uint8_t> samples;  // every "data" chunk, concatenated
    // Bytes of one sample of one channel.
    std::size_t sampleBytes() const { return bitsPerSample / 8u; }
};

inline constexpr std::size_t kMaxWaveFileBytes = 8u << 20;
inline constexpr uint16_t kMaxWaveChannels = 8;
inline constexpr uint32_t kMaxWaveSampleRate = 384000;

// True for the sample widths the player takes (8-bit unsigned, 16, 24 and 32-bit signed).
bool PlayableSampleWidth(uint16_t bitsPerSample);

// Nothing for a file that is not "WAVE", whose format chunk is not PCM (tag 1), or whose
// channels, rate or sample width are out of range. A chunk that runs past the end of the
// bytes ends the reading with what was read before it.
std::optional<WaveSound> ParseWave(std::span<const uint8_t> bytes);

// Reads the file and parses it; nothing when it cannot be read, is no regular file or is
// larger than kMaxWaveFileBytes. `why` (when given) says what was wrong.
std::optional<WaveSound> LoadWaveFile(const std::string& path, std::string* why = nullptr);

}  // namespace station
