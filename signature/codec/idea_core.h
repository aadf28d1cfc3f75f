// The IDEA rounds on one block held as a 64-bit number (the first big-endian word in
// the top 16 bits). Shared by the block function and the CFB stream, whose serial
// feedback keeps the block in a register instead of memory.
#pragma once

#include <cstdint>

#include "signature/codec/idea.h"

namespace idea_core {

// Multiplication modulo 65537 with the word 0 standing for 65536. When the product
// is zero one factor was 65536 (-1 modulo 65537), so the result is 1 - a - b.
inline uint32_t Mul(uint32_t a, uint32_t b) {
  uint32_t p = a * b;
  uint32_t lo = p & 0xFFFF;
  uint32_t hi = p >> 16;
  uint32_t r = lo - hi + (lo < hi);
  uint32_t zero = 1 - a - b;
  // A select, not a branch: the feedback loop runs on this multiplication's latency.
  return (p ? r : zero) & 0xFFFF;
}

inline uint64_t EncryptWord(uint64_t block, const uint16_t* k) {
  uint32_t x1 = static_cast<uint32_t>(block >> 48) & 0xFFFF;
  uint32_t x2 = static_cast<uint32_t>(block >> 32) & 0xFFFF;
  uint32_t x3 = static_cast<uint32_t>(block >> 16) & 0xFFFF;
  uint32_t x4 = static_cast<uint32_t>(block) & 0xFFFF;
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
  uint64_t y1 = Mul(x1, k[0]);
  uint64_t y2 = (x3 + k[1]) & 0xFFFF;
  uint64_t y3 = (x2 + k[2]) & 0xFFFF;
  uint64_t y4 = Mul(x4, k[3]);
  return y1 << 48 | y2 << 32 | y3 << 16 | y4;
}

}  // namespace idea_core
