// The bytes of a hybrid message before armouring: version (1 byte, 1), k (2 bytes,
// big-endian), the RSA block of the IDEA key (k bytes, no leading zero bytes), the data
// length (4 bytes, big-endian), the data under IDEA in CFB mode from a zero register.
#pragma once

#include <cstdint>

inline constexpr uint8_t kHybridVersion = 1;
inline constexpr int kHybridKeySize = 16;
// Version, k and the data length.
inline constexpr int kHybridOverhead = 1 + 2 + 4;
