#pragma once
// The EEPROM block carried by the read and write commands, and the Internet checksum that
// guards it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace devlink {

inline constexpr std::size_t kE2DataSize = 256;
// checksum, two reserved fields, size, data
inline constexpr std::size_t kE2BlockWireSize = 2 + 2 + 4 + 4 + kE2DataSize;

struct E2Block {
    uint16_t checksum = 0;
    uint32_t size = 0;  // data bytes that count
    std::array<uint8_t, kE2DataSize> data{};
};

// RFC 1071: one's-complement sum of little-endian 16-bit words (an odd last byte is the low
// byte of a last word), carries folded, complemented.
uint16_t InternetChecksum(std::span<const uint8_t> bytes);

// Checksum over the first `size` data bytes; a size beyond the block counts the whole block,
// so a report that claims more never makes us read past the data.
uint16_t E2BlockChecksum(const E2Block& block);

// A block whose data is `data` (zero-filled to 256 bytes, cut beyond), the given size and the
// checksum over the bytes that count.
E2Block MakeE2Block(std::span<const uint8_t> data, uint32_t size);

// Read request: size 256, data and checksum zero.
E2Block E2ReadRequestBlock();
// Erase: size 256, 256 zero bytes, checksum 0xFFFF.
E2Block E2EraseBlock();

// Wire form at `at`: checksum, reserved 2, reserved 4, size, data. Writes nothing that would
// not fit; reading fills only the fields that were received.
void WriteE2Block(std::span<uint8_t> buf, std::size_t at, const E2Block& block);
void ReadE2Block(std::span<const uint8_t> buf, std::size_t at, E2Block& block);

}  // namespace devlink
