// CRC-24 of RFC 4880: register 0xB704CE, polynomial 0x864CFB, MSB first, no final XOR.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kCrc24Polynomial = 0x864CFB;
inline constexpr uint32_t kCrc24Init = 0xB704CE;

// Builds the byte table; CryptoLibInit does this once (the functions below build it
// on first use as well, so they also work before the library is started).
void Crc24Init(uint32_t polynomial);

// Table form: count must be at least 1. Returns the register's low 24 bits.
uint32_t Crc24Update(const uint8_t* data, size_t count, uint32_t crc);

// Bit-by-bit form used by the armour; returns the full register.
uint32_t Crc24UpdateBitwise(uint32_t crc, const uint8_t* data, size_t count);
