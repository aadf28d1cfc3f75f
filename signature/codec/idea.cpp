#include "signature/codec/idea.h"

namespace {

// Multiplication modulo 65537 with the word 0 standing for 65536. When the product
// is zero one factor was 65536 (-1 modulo 65537), so the result is 1 - a - b.
inline uint32_t Mul(uint32_t a, uint32_t b) {
  uint32_t p = a * b;
  if (p) {
    uint32_t lo = p & 0xFFFF;
    uint32_t hi = p >> 16;
    return (lo - hi + (lo < hi)) & 0xFFFF;
  }
  return (1 - a - b) & 0xFFFF;
}

}  // namespace

void IdeaKeySchedule(const uint8_t key[kIdeaKeySize], uint16_t subkeys[kIdeaSubkeys]) {
  // The key as two 64-bit halves; rotating the 128-bit value by 25 bits yields the
  // next eight words.
  uint64_t hi = 0;
  uint64_t lo = 0;
  for (int i = 0; i < 8; ++i) {
    hi = hi << 8 | key[i];
    lo = lo << 8 | key[8 + i];
  }
  int produced = 0;
  while (produced < kIdeaSubkeys) {
    for (int i = 0; i < 8 && produced < kIdeaSubkeys; ++i) {
      uint64_t word = i < 4 ? hi >> (48 - 16 * i) : lo >> (48 - 16 * (i - 4));
      subkeys[produced++] = static_cast<uint16_t>(word);
    }
    uint64_t nextHi = hi << 25 | lo >> 39;
    uint64_t nextLo = lo << 25 | hi >> 39;
    hi = nextHi;
    lo = nextLo;
  }
  hi = lo = 0;
}

void IdeaEncryptBlock(const uint8_t in[kIdeaBlockSize], uint8_t out[kIdeaBlockSize],
                      const uint16_t subkeys[kIdeaSubkeys]) {
  uint32_t x1 = static_cast<uint32_t>(in[0]) << 8 | in[1];
  uint32_t x2 = static_cast<uint32_t>(in[2]) << 8 | in[3];
  uint32_t x3 = static_cast<uint32_t>(in[4]) << 8 | in[5];
  uint32_t x4 = static_cast<uint32_t>(in[6]) << 8 | in[7];
  const uint16_t* k = subkeys;
  for (int round = 0; round < 8; ++round, k += 6) {
    x1 = Mul(x1, k[0]);
    x2 = (x2 + k[1]) & 0xFFFF;
    x3 = (x3 + k[2]) & 0xFFFF;
    x4 = Mul(x4, k[3]);
    uint32_t t0 = Mul(x1 ^ x3, k[4]);
    uint32_t t1 = Mul((t0 + (x2 ^ x4)) & 0xFFFF, k[5]);
    t0 = (t0 + t1) & 0xFFFF;
    x1 ^= t1;
    x4 ^= t0;
    uint32_t middle = x2 ^ t0;
    x2 = x3 ^ t1;
    x3 = middle;
  }
  // The output transformation undoes the last round's swap of the middle words.
  uint32_t y1 = Mul(x1, k[0]);
  uint32_t y2 = (x3 + k[1]) & 0xFFFF;
  uint32_t y3 = (x2 + k[2]) & 0xFFFF;
  uint32_t y4 = Mul(x4, k[3]);
  out[0] = static_cast<uint8_t>(y1 >> 8);
  out[1] = static_cast<uint8_t>(y1);
  out[2] = static_cast<uint8_t>(y2 >> 8);
  out[3] = static_cast<uint8_t>(y2);
  out[4] = static_cast<uint8_t>(y3 >> 8);
  out[5] = static_cast<uint8_t>(y3);
  out[6] = static_cast<uint8_t>(y4 >> 8);
  out[7] = static_cast<uint8_t>(y4);
}
