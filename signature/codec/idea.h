// The IDEA block cipher (Lai and Massey), encryption direction only: the CFB stream
// that protects secret keys never needs block decryption.
#pragma once

#include <cstdint>

inline constexpr int kIdeaKeySize = 16;
inline constexpr int kIdeaBlockSize = 8;
inline constexpr int kIdeaSubkeys = 52;

// The published key schedule: the key as eight big-endian words, then each further
// eight from the 128-bit key rotated left by 25 bits.
void IdeaKeySchedule(const uint8_t key[kIdeaKeySize], uint16_t subkeys[kIdeaSubkeys]);

// One block; input and output are four big-endian words and may be the same buffer.
void IdeaEncryptBlock(const uint8_t in[kIdeaBlockSize], uint8_t out[kIdeaBlockSize],
                      const uint16_t subkeys[kIdeaSubkeys]);
