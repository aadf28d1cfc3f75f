// The binary anchored form: a 20-byte random header, whose first 8 bytes are the IV,
// then the RC5-32/12 CBC cipher text of the bytes zero-padded to the next multiple of
// 32 above their count, under the key of this computer's identity. Nothing in the
// program writes or reads it.
#pragma once

#include <cstdint>

inline constexpr int kAnchorBinaryHeader = 20;

// Enciphers n bytes into out, which holds *capacity bytes; sets *capacity to the size
// written and returns it (L + 20). -1, nothing written, when n is negative, the input is
// missing, the output is too small or the machine identity cannot be formed.
[[nodiscard]] int AnchorEncryptBinary(const uint8_t* in, int n, uint8_t* out, int* capacity);

// Deciphers the n - 20 bytes behind the header into out (n - 20 bytes) and returns
// n - 20, the padded length. -1 when n is shorter than the header, the cipher text is
// not whole blocks, or the machine identity cannot be formed.
[[nodiscard]] int AnchorDecryptBinary(const uint8_t* in, int n, uint8_t* out);
