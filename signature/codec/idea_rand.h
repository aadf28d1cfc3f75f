// An IDEA-keyed random-state generator: part of the library's interface, unused by
// the library itself.
#pragma once

#include <cstdint>

#include "signature/codec/idea_cfb.h"

inline constexpr int kIdeaRandSeedSize = 8;

struct IdeaRand {
  uint8_t output[kIdeaBlockSize];
  uint16_t subkeys[kIdeaSubkeys];
  uint32_t bufferLeft;
  uint8_t seed[kIdeaRandSeedSize];
};

void IdeaRandInit(IdeaRand* generator, const uint8_t key[kIdeaKeySize],
                  const uint8_t seed[kIdeaRandSeedSize]);
// The key (the first eight subkeys as big-endian words) and the seed.
void IdeaRandGetState(const IdeaRand* generator, uint8_t key[kIdeaKeySize],
                      uint8_t seed[kIdeaRandSeedSize]);
// Enciphers key and seed (24 bytes) with the stream and starts again from the result:
// its first 16 bytes as key, its last 8 as seed.
void IdeaRandWash(IdeaRand* generator, IdeaCfb* cipher);
