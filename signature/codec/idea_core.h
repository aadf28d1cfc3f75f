// The IDEA rounds on one block held as four 16-bit words. Shared by the block function
// and the CFB stream, whose serial feedback keeps the block in registers instead of
// memory.
#pragma once

#include <cstdint>

#include "signature/codec/idea.h"

namespace idea_core {

// A subkey ready for the branch-free multiplication modulo 65537 (the word 0 stands
// for 65536): `factor` is the subkey as a number, 0x10000 for the word 0, and
// `ifZero` is the product when the other factor is the word 0, 1 - subkey. The extra
// bit of `factor` vanishes modulo 65536, so the added subkeys use it as well.
struct Subkey {
  uint32_t factor;
  uint32_t ifZero;
};

inline Subkey Prepare(uint32_t k) {
  // (k - 1) reaches bit 16 only when k is 0: no branch and no select on key bits.
  return {k | ((k - 1) & 0x10000), (1 - k) & 0xFFFF};
}

// The multiplication takes its factor from the low 16 bits of `x` (words between
// operations may carry junk above bit 15, from sums) and returns a clean word. The
// product of two factors up to 65536 fits in 32 bits when one of them is below 65536.
inline uint32_t Mul(uint32_t x, Subkey k) {
  x &= 0xFFFF;
  uint32_t p = x * k.factor;
  uint32_t lo = p & 0xFFFF;
  uint32_t hi = p >> 16;
  // All ones when x is the word 0; then p is 0 and the result is k.ifZero. Worked
  // out beside the multiplication, so it adds nothing to the chain of the rounds.
  uint32_t fix = k.ifZero & ((x - 1) >> 16);
  // lo - hi modulo 65537, taken modulo 65536: a borrow adds back 65537, that is 1.
#if defined(__x86_64__)
  // In 16-bit operations the borrow stays out of the upper half, so the word comes
  // out clean and the next multiplication masks nothing: one step less per
  // multiplication on the serial chain of the rounds.
  asm("subw %w[hi], %w[lo]\n\tadcw %w[fix], %w[lo]" : [lo] "+r"(lo) : [hi] "r"(hi), [fix] "r"(fix) : "cc");
  if (lo > 0xFFFF) __builtin_unreachable();
  return lo;
#else
  return (lo - hi + (lo < hi) + fix) & 0xFFFF;
#endif
}

struct Words {
  uint32_t x1, x2, x3, x4;
};

// Eight rounds and the output transformation with `k` the 52 prepared subkeys. The
// result words are clean.
inline Words Encrypt(Words in, const Subkey* k) {
  uint32_t x1 = in.x1, x2 = in.x2, x3 = in.x3, x4 = in.x4;
#pragma GCC unroll 8
  for (int round = 0; round < 8; ++round, k += 6) {
    x1 = Mul(x1, k[0]);
    // Masked here, off the chain, so that their xors below give clean words.
    x2 = (x2 + k[1].factor) & 0xFFFF;
    x3 = (x3 + k[2].factor) & 0xFFFF;
    x4 = Mul(x4, k[3]);
    uint32_t t0 = Mul(x1 ^ x3, k[4]);
    uint32_t t1 = Mul(t0 + (x2 ^ x4), k[5]);
    t0 += t1;
    x1 ^= t1;
    x4 ^= t0;
    uint32_t middle = x2 ^ t0;
    x2 = x3 ^ t1;
    x3 = middle;
  }
  // The output transformation undoes the last round's swap of the middle words.
  return {Mul(x1, k[0]) & 0xFFFF, (x3 + k[1].factor) & 0xFFFF, (x2 + k[2].factor) & 0xFFFF,
          Mul(x4, k[3]) & 0xFFFF};
}

inline void PrepareAll(const uint16_t subkeys[kIdeaSubkeys], Subkey prepared[kIdeaSubkeys]) {
  for (int i = 0; i < kIdeaSubkeys; ++i) prepared[i] = Prepare(subkeys[i]);
}

inline Words FromBig(uint64_t block) {
  return {static_cast<uint32_t>(block >> 48) & 0xFFFF, static_cast<uint32_t>(block >> 32) & 0xFFFF,
          static_cast<uint32_t>(block >> 16) & 0xFFFF, static_cast<uint32_t>(block) & 0xFFFF};
}

inline uint64_t ToBig(Words w) {
  return uint64_t{w.x1} << 48 | uint64_t{w.x2} << 32 | uint64_t{w.x3} << 16 | w.x4;
}

}  // namespace idea_core
