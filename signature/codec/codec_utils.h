// Small helpers of the packet codec: numbers in fixed fields, byte order, sums.
#pragma once

#include <cstdint>

// The value of a text of decimal digits only; 0 for a null or empty text or one with
// any other character. Wraps modulo 2^64 on overflow.
[[nodiscard]] unsigned long ParseDecimal(const char* text);

// Byte order reversal; packets carry every number big-endian.
[[nodiscard]] constexpr uint16_t Swap16(uint16_t value) {
  return static_cast<uint16_t>((value >> 8) | (value << 8));
}
[[nodiscard]] constexpr uint32_t Swap32(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

// Copies a big-endian number into a fixed field, right-aligned: a longer source keeps
// its last `fieldLength` bytes, a shorter one is preceded by zero bytes.
void StoreRightAligned(const uint8_t* source, int sourceLength, uint8_t* field, int fieldLength);

// Bit count of a right-aligned big-endian number; 0 when the field is all zero.
[[nodiscard]] int MpiBitLength(const uint8_t* field, int length);

// 16-bit wrap-around sum of the bytes.
[[nodiscard]] uint16_t ByteSum(const uint8_t* bytes, int count);

// Debugging aid: the bytes after the leading zero bytes as lower-case hex pairs, each
// followed by a blank, then a line end, on standard output.
void HexDump(const uint8_t* bytes, int count);
int PrintToStdout(const char* format, ...) __attribute__((format(printf, 1, 2)));
