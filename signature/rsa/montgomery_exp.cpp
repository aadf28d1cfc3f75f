#include <cstring>

#include "signature/rsa/montgomery.h"

namespace {

constexpr int kMaxWindow = 5;
constexpr int kMaxEntries = 1 << kMaxWindow;

// Leaves Montgomery form and writes m.digits digits.
void MontOut(NumDigit* a, const MontLimb* x, const MontContext& m) {
  Limbs plain;
  MontFromForm(plain, x, m);
  DigitsFromLimbs(a, m.digits, plain, m.limbs);
}

int ExponentBit(const NumDigit* c, int bit) { return (c[bit / 32] >> (bit % 32)) & 1; }

// The w bits of e from bit `position` up; e has a zero limb above its last.
MontLimb Window(const MontLimb* e, int position, int w) {
  const int limb = position / 64, shift = position % 64;
  MontWide pair = e[limb] | (static_cast<MontWide>(e[limb + 1]) << 64);
  return static_cast<MontLimb>(pair >> shift) & ((MontLimb{1} << w) - 1);
}

// r = table[index], every entry read and all but one masked away.
void ReadEntry(MontLimb* r, const MontLimb* table, int entries, MontLimb index, int limbs) {
  for (int j = 0; j < limbs; ++j) r[j] = 0;
  for (int i = 0; i < entries; ++i) {
    const MontLimb mask = EqualMask(static_cast<MontLimb>(i), index);
    const MontLimb* entry = table + i * MONT_MAX_LIMBS;
    for (int j = 0; j < limbs; ++j) r[j] |= entry[j] & mask;
  }
}

}  // namespace

void MontExpSecret(MontLimb* r, const MontLimb* base, const MontLimb* e, int eLimbs,
                   const MontContext& m) {
  const int L = m.limbs;
  const int bits = 64 * eLimbs;
  const int w = bits > 512 ? 5 : 4;
  const int entries = 1 << w;
  WipedLimbs<kMaxEntries * MONT_MAX_LIMBS> table;
  WipedLimbs<MONT_MAX_LIMBS + 1> exponent, s;
  Limbs x, entry;
  std::memcpy(exponent.v, e, sizeof(MontLimb) * static_cast<size_t>(eLimbs));
  exponent[eLimbs] = 0;

  // base^0 .. base^(2^w - 1): the even powers by squaring, the odd ones by a product.
  std::memcpy(table.v, m.one, sizeof(MontLimb) * static_cast<size_t>(L));
  std::memcpy(table + MONT_MAX_LIMBS, base, sizeof(MontLimb) * static_cast<size_t>(L));
  for (int i = 2; i < entries; ++i) {
    MontLimb* to = table + i * MONT_MAX_LIMBS;
    if (i % 2 == 0)
      MontSqr(to, table + (i / 2) * MONT_MAX_LIMBS, m, s);
    else
      MontMul(to, table + (i - 1) * MONT_MAX_LIMBS, base, m, s);
  }

  int position = (bits - 1) / w * w;
  ReadEntry(x, table, entries, Window(exponent, position, w), L);
  for (position -= w; position >= 0; position -= w) {
    for (int k = 0; k < w; ++k) MontSqr(x, x, m, s);
    ReadEntry(entry, table, entries, Window(exponent, position, w), L);
    MontMul(x, x, entry, m, s);
  }
  std::memcpy(r, x.v, sizeof(MontLimb) * static_cast<size_t>(L));
}

void MontModExp(NumDigit* a, const NumDigit* b, const NumDigit* c, int cDigits, const MontContext& m) {
  const int L = m.limbs;
  const int bits = NumBits(c, cDigits);
  if (bits == 0) {
    MontOut(a, m.one, m);
    return;
  }
  // Sliding windows over the exponent: odd powers b, b^3, ..., b^(2^w - 1).
  const int w = bits <= 24 ? 1 : bits <= 80 ? 3 : bits <= 240 ? 4 : 5;
  constexpr int kTable = 16;
  Limbs base, square, x;
  WipedLimbs<MONT_MAX_LIMBS + 1> s;
  WipedLimbs<kTable * MONT_MAX_LIMBS> table;
  LimbsFromDigits(base, L, b, m.digits);
  MontToForm(table, base, m);
  const int entries = 1 << (w - 1);
  if (entries > 1) {
    MontSqr(square, table, m, s);
    for (int i = 1; i < entries; ++i)
      MontMul(table + i * MONT_MAX_LIMBS, table + (i - 1) * MONT_MAX_LIMBS, square, m, s);
  }

  bool started = false;
  int i = bits - 1;
  while (i >= 0) {
    if (!ExponentBit(c, i)) {
      MontSqr(x, x, m, s);
      --i;
      continue;
    }
    // The longest window of at most w bits that starts here and ends in a 1 bit.
    int low = i - w + 1 < 0 ? 0 : i - w + 1;
    while (!ExponentBit(c, low)) ++low;
    int value = 0;
    for (int k = i; k >= low; --k) value = (value << 1) | ExponentBit(c, k);
    const MontLimb* entry = table + (value >> 1) * MONT_MAX_LIMBS;
    if (!started) {
      std::memcpy(x.v, entry, sizeof(MontLimb) * L);
      started = true;
    } else {
      for (int k = i; k >= low; --k) MontSqr(x, x, m, s);
      MontMul(x, x, entry, m, s);
    }
    i = low - 1;
  }
  MontOut(a, x, m);
}

void MontPow2(NumDigit* a, const NumDigit* c, int cDigits, const MontContext& m) {
  const int L = m.limbs;
  Limbs x, doubled;
  WipedLimbs<MONT_MAX_LIMBS + 1> s;
  std::memcpy(x.v, m.one, sizeof(MontLimb) * L);
  for (int i = DIGIT_BITS * cDigits - 1; i >= 0; --i) {
    MontSqr(x, x, m, s);
    // 2x, kept or not by the exponent bit: the same work either way.
    MontLimb carry = 0;
    for (int j = 0; j < L; ++j) {
      doubled[j] = (x[j] << 1) | carry;
      carry = x[j] >> 63;
    }
    MontLimb reduced[MONT_MAX_LIMBS];
    MontLimb borrow = SubLimbs(reduced, doubled, m.n, L);
    SelectLimbs(doubled, MaskOf(borrow & (carry ^ 1)), doubled, reduced, L);
    SelectLimbs(x, MaskOf(static_cast<MontLimb>(ExponentBit(c, i))), doubled, x, L);
  }
  MontOut(a, x, m);
}
