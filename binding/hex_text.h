// The two hexadecimal conversions of anchored files.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes 2n lower-case digits, the high nibble of each byte first (no NUL).
void BytesToHexLower(const uint8_t* data, size_t n, char* out);

// Turns the digit pairs at the start of hex (either case) into bytes and returns how
// many bytes it wrote. The first character that is no hexadecimal digit ends the digits,
// and an odd last digit is dropped, so out needs room for length / 2 bytes and nothing
// past hex[length - 1] is read.
size_t HexToBytes(const char* hex, size_t length, uint8_t* out);
