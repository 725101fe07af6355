// devDown.wav as the alert player reads it: any bytes, a sound or nothing, never a read
// outside them.
#include <cstddef>
#include <cstdint>
#include <span>

#include "station/core/wave_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto sound = station::ParseWave(std::span<const uint8_t>(data, size));
    // Every sample byte came from the file.
    if (sound && sound->samples.size() > size) __builtin_trap();
    return 0;
}
