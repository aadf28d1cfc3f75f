// 64-bit limbs for the Montgomery arithmetic: the core's 32-bit digits taken two at a
// time, least significant first, and the branch-free helpers the constant-time code
// is built from. Nothing here branches on or indexes memory by a limb's value.
#pragma once

#include <openssl/crypto.h>

#include <cstdint>

#include "signature/rsa/number.h"

using MontLimb = uint64_t;
using MontWide = unsigned __int128;

inline constexpr int MONT_MAX_LIMBS = (MAX_DIGITS + 1) / 2;

template <int N>
struct WipedLimbs {
  MontLimb v[N];
  WipedLimbs() = default;
  WipedLimbs(const WipedLimbs&) = delete;
  WipedLimbs& operator=(const WipedLimbs&) = delete;
  ~WipedLimbs() { OPENSSL_cleanse(v, sizeof(v)); }
  operator MontLimb*() { return v; }
  operator const MontLimb*() const { return v; }
};

using Limbs = WipedLimbs<MONT_MAX_LIMBS>;

// `limbs` limbs from `digits` digits (missing digits are zero), and back.
void LimbsFromDigits(MontLimb* out, int limbs, const NumDigit* a, int digits);
void DigitsFromLimbs(NumDigit* out, int digits, const MontLimb* a, int limbs);

// All ones when bit (0 or 1) is 1, else zero.
inline MontLimb MaskOf(MontLimb bit) { return 0 - bit; }
// All ones when a == b, else zero.
inline MontLimb EqualMask(MontLimb a, MontLimb b) {
  MontLimb x = a ^ b;
  return ((x | (0 - x)) >> 63) - 1;
}

// r = mask ? a : b, limb by limb.
inline void SelectLimbs(MontLimb* r, MontLimb mask, const MontLimb* a, const MontLimb* b,
                        int limbs) {
  for (int j = 0; j < limbs; ++j) r[j] = (a[j] & mask) | (b[j] & ~mask);
}

// r = a - b over `limbs` limbs; returns the borrow (0 or 1).
inline MontLimb SubLimbs(MontLimb* r, const MontLimb* a, const MontLimb* b, int limbs) {
  MontLimb borrow = 0;
  for (int j = 0; j < limbs; ++j) {
    MontWide d = static_cast<MontWide>(a[j]) - b[j] - borrow;
    r[j] = static_cast<MontLimb>(d);
    borrow = static_cast<MontLimb>(d >> 64) & 1;
  }
  return borrow;
}

// r = a + (b & mask) over `limbs` limbs; returns the carry.
inline MontLimb AddMaskedLimbs(MontLimb* r, const MontLimb* a, const MontLimb* b, MontLimb mask,
                               int limbs) {
  MontLimb carry = 0;
  for (int j = 0; j < limbs; ++j) {
    MontWide s = static_cast<MontWide>(a[j]) + (b[j] & mask) + carry;
    r[j] = static_cast<MontLimb>(s);
    carry = static_cast<MontLimb>(s >> 64);
  }
  return carry;
}

// r (2 * limbs limbs) = a * b, every product taken whatever the values.
void MulLimbs(MontLimb* r, const MontLimb* a, const MontLimb* b, int limbs);
