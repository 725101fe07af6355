/*
 * Builds and checksums the EEPROM blocks of the read and write commands, and copies them between
 * an E2Block and a datagram buffer at a given offset, cutting the data to what the buffer holds.
 */
#include "link/e2_block.h"

#include <algorithm>
#include <cstring>

#include "link/wire_bytes.h"

namespace devlink {

uint16_t InternetChecksum(std::span<const uint8_t> bytes) {
    uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        sum += static_cast<uint32_t>(bytes[i] | (bytes[i + 1] << 8));
        // Folding after each word keeps the sum within 16 bits plus a carry; the bytes 01 02 alone
        // give the word 0x0201 and the checksum 0xFDFE.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    if (i < bytes.size()) {
        sum += bytes[i];
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum & 0xFFFF);
}

uint16_t E2BlockChecksum(const E2Block& block) {
    std::size_t n = std::min<std::size_t>(block.size, kE2DataSize);
    return InternetChecksum(std::span<const uint8_t>(block.data.data(), n));
}

E2Block MakeE2Block(std::span<const uint8_t> data, uint32_t size) {
    E2Block block;
    // Data beyond `data` stays zero, and `size` is kept as given even when it exceeds the data.
    std::size_t n = std::min(data.size(), kE2DataSize);
    if (n > 0) std::memcpy(block.data.data(), data.data(), n);
    block.size = size;
    block.checksum = E2BlockChecksum(block);
    return block;
}

E2Block E2ReadRequestBlock() {
    E2Block block;
    block.size = kE2DataSize;
    return block;
}

E2Block E2EraseBlock() {
    E2Block block;
    block.size = kE2DataSize;
    block.checksum = E2BlockChecksum(block);
    return block;
}

void WriteE2Block(std::span<uint8_t> buf, std::size_t at, const E2Block& block) {
    bytes::PutU16(buf, at, block.checksum);
    bytes::PutU32(buf, at + 8, block.size);
    // Bytes at+2 to at+7 are left as the buffer had them. With a 300-byte buffer and at = 48, the
    // data starts at 60 and 240 bytes are copied.
    if (at + 12 >= buf.size()) return;
    std::size_t n = std::min(kE2DataSize, buf.size() - (at + 12));
    std::memcpy(buf.data() + at + 12, block.data.data(), n);
}

void ReadE2Block(std::span<const uint8_t> buf, std::size_t at, E2Block& block) {
    bytes::GetU16(buf, at, block.checksum);
    bytes::GetU32(buf, at + 8, block.size);
    if (at + 12 >= buf.size()) return;
    std::size_t n = std::min(kE2DataSize, buf.size() - (at + 12));
    std::memcpy(block.data.data(), buf.data() + at + 12, n);
}

}  // namespace devlink
