#pragma once
// The alert sound file (devDown.wav): a RIFF "WAVE" file with a 16-bit PCM format chunk and
// one or more "data" chunks, whose sample bytes are taken in file order as one sound.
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
};

// Nothing for a file that is not "WAVE" or whose format chunk is not PCM (tag 1). A chunk
// that runs past the end of the bytes ends the reading with what was read before it.
std::optional<WaveSound> ParseWave(std::span<const uint8_t> bytes);

// Reads the file and parses it; nothing when it cannot be read.
std::optional<WaveSound> LoadWaveFile(const std::string& path);

}  // namespace station
