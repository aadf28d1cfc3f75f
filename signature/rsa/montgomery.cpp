#include "signature/rsa/montgomery.h"

#include <openssl/crypto.h>

#include <cstring>

namespace {

using u128 = unsigned __int128;

template <int N>
struct WipedLimbs {
  MontLimb v[N];
  ~WipedLimbs() { OPENSSL_cleanse(v, sizeof(v)); }
  operator MontLimb*() { return v; }
};

void LimbsFromDigits(MontLimb* out, int limbs, const NumDigit* a, int digits) {
  for (int i = 0; i < limbs; ++i) {
    MontLimb low = 2 * i < digits ? a[2 * i] : 0;
    MontLimb high = 2 * i + 1 < digits ? a[2 * i + 1] : 0;
    out[i] = low | (high << 32);
  }
}

void DigitsFromLimbs(NumDigit* out, int digits, const MontLimb* a, int limbs) {
  for (int i = 0; i < digits; ++i) {
    int limb = i / 2;
    out[i] = limb < limbs ? static_cast<NumDigit>(a[limb] >> (32 * (i % 2))) : 0;
  }
}

// r = a - n when a (with `top` above its limbs) is not below n; otherwise r = a.
void ReduceOnce(MontLimb* r, const MontLimb* a, MontLimb top, const MontContext& m) {
  const int L = m.limbs;
  MontLimb diff[MONT_MAX_LIMBS];
  MontLimb borrow = 0;
  for (int j = 0; j < L; ++j) {
    u128 t = static_cast<u128>(a[j]) - m.n[j] - borrow;
    diff[j] = static_cast<MontLimb>(t);
    borrow = static_cast<MontLimb>(t >> 64) & 1;
  }
  bool keep = top == 0 && borrow;  // a < n
  std::memcpy(r, keep ? a : diff, sizeof(MontLimb) * L);
  OPENSSL_cleanse(diff, sizeof(diff));
}

// r = a * b / R mod n (operand scanning, reduction interleaved).
void MontMul(MontLimb* r, const MontLimb* a, const MontLimb* b, const MontContext& m) {
  const int L = m.limbs;
  MontLimb t[MONT_MAX_LIMBS + 2];
  std::memset(t, 0, sizeof(MontLimb) * (L + 2));
  for (int i = 0; i < L; ++i) {
    const MontLimb bi = b[i];
    u128 c = 0;
    for (int j = 0; j < L; ++j) {
      c = static_cast<u128>(a[j]) * bi + t[j] + static_cast<MontLimb>(c >> 64);
      t[j] = static_cast<MontLimb>(c);
    }
    c = static_cast<u128>(t[L]) + static_cast<MontLimb>(c >> 64);
    t[L] = static_cast<MontLimb>(c);
    t[L + 1] = static_cast<MontLimb>(c >> 64);

    const MontLimb q = t[0] * m.n0;
    c = static_cast<u128>(q) * m.n[0] + t[0];
    for (int j = 1; j < L; ++j) {
      c = static_cast<u128>(q) * m.n[j] + t[j] + static_cast<MontLimb>(c >> 64);
      t[j - 1] = static_cast<MontLimb>(c);
    }
    c = static_cast<u128>(t[L]) + static_cast<MontLimb>(c >> 64);
    t[L - 1] = static_cast<MontLimb>(c);
    t[L] = t[L + 1] + static_cast<MontLimb>(c >> 64);
  }
  ReduceOnce(r, t, t[L], m);
  OPENSSL_cleanse(t, sizeof(t));
}

// r = a^2 / R mod n: the square with its cross products taken once and doubled, then
// a separate reduction.
void MontSqr(MontLimb* r, const MontLimb* a, const MontContext& m) {
  const int L = m.limbs;
  MontLimb t[2 * MONT_MAX_LIMBS + 1];
  std::memset(t, 0, sizeof(MontLimb) * (2 * L + 1));
  for (int i = 0; i < L; ++i) {
    u128 c = 0;
    const MontLimb ai = a[i];
    for (int j = i + 1; j < L; ++j) {
      c = static_cast<u128>(ai) * a[j] + t[i + j] + static_cast<MontLimb>(c >> 64);
      t[i + j] = static_cast<MontLimb>(c);
    }
    t[i + L] = static_cast<MontLimb>(c >> 64);
  }
  MontLimb carry = 0;
  for (int k = 0; k < 2 * L; ++k) {
    MontLimb v = t[k];
    t[k] = (v << 1) | carry;
    carry = v >> 63;
  }
  u128 c = 0;
  for (int i = 0; i < L; ++i) {
    u128 sq = static_cast<u128>(a[i]) * a[i];
    c += static_cast<u128>(t[2 * i]) + static_cast<MontLimb>(sq);
    t[2 * i] = static_cast<MontLimb>(c);
    c >>= 64;
    c += static_cast<u128>(t[2 * i + 1]) + static_cast<MontLimb>(sq >> 64);
    t[2 * i + 1] = static_cast<MontLimb>(c);
    c >>= 64;
  }

  // Reduction: clear the low limbs one at a time, carrying into the upper half.
  MontLimb extra = 0;
  for (int i = 0; i < L; ++i) {
    const MontLimb q = t[i] * m.n0;
    u128 cc = 0;
    for (int j = 0; j < L; ++j) {
      cc = static_cast<u128>(q) * m.n[j] + t[i + j] + static_cast<MontLimb>(cc >> 64);
      t[i + j] = static_cast<MontLimb>(cc);
    }
    u128 s = static_cast<u128>(t[i + L]) + static_cast<MontLimb>(cc >> 64) + extra;
    t[i + L] = static_cast<MontLimb>(s);
    extra = static_cast<MontLimb>(s >> 64);
  }
  ReduceOnce(r, t + L, extra, m);
  OPENSSL_cleanse(t, sizeof(t));
}

// r = 2a mod n for a < n.
void MontDouble(MontLimb* r, const MontLimb* a, const MontContext& m) {
  const int L = m.limbs;
  MontLimb t[MONT_MAX_LIMBS];
  MontLimb carry = 0;
  for (int j = 0; j < L; ++j) {
    t[j] = (a[j] << 1) | carry;
    carry = a[j] >> 63;
  }
  ReduceOnce(r, t, carry, m);
}

// Leaves Montgomery form and writes m.digits digits.
void MontOut(NumDigit* a, const MontLimb* x, const MontContext& m) {
  WipedLimbs<MONT_MAX_LIMBS> unit, plain;
  std::memset(unit.v, 0, sizeof(unit.v));
  unit[0] = 1;
  MontMul(plain, x, unit, m);
  DigitsFromLimbs(a, m.digits, plain, m.limbs);
}

int ExponentBit(const NumDigit* c, int bit) { return (c[bit / 32] >> (bit % 32)) & 1; }

}  // namespace

MontContext::~MontContext() { OPENSSL_cleanse(this, sizeof(*this)); }

bool MontInit(MontContext* m, const NumDigit* d, int dDigits) {
  int digits = NumDigits(d, dDigits);
  if (digits == 0 || (d[0] & 1) == 0 || digits > MAX_DIGITS) return false;
  m->digits = digits;
  m->limbs = (digits + 1) / 2;
  LimbsFromDigits(m->n, m->limbs, d, digits);

  // n^-1 mod 2^64 by Newton's iteration: each step doubles the correct low bits.
  MontLimb inverse = m->n[0];  // correct to 3 bits for an odd n
  for (int i = 0; i < 5; ++i) inverse *= 2 - m->n[0] * inverse;
  m->n0 = 0 - inverse;

  // R mod n from 2^(64L) by division, then R^2 mod n as its square.
  const int rDigits = 2 * m->limbs + 1;
  WipedDigits<MAX_DIGITS + 2> power;
  Num rModN, rrModN;
  NumAssignPow2(power, 64 * m->limbs, rDigits);
  NumMod(rModN, power, rDigits, d, digits);
  NumModMul(rrModN, rModN, rModN, d, digits);
  LimbsFromDigits(m->one, m->limbs, rModN, digits);
  LimbsFromDigits(m->rr, m->limbs, rrModN, digits);
  return true;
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
  WipedLimbs<MONT_MAX_LIMBS> base, square, x;
  WipedLimbs<kTable * MONT_MAX_LIMBS> table;
  LimbsFromDigits(base, L, b, m.digits);
  MontMul(table, base, m.rr, m);
  const int entries = 1 << (w - 1);
  if (entries > 1) {
    MontSqr(square, table, m);
    for (int i = 1; i < entries; ++i)
      MontMul(table + i * MONT_MAX_LIMBS, table + (i - 1) * MONT_MAX_LIMBS, square, m);
  }

  bool started = false;
  int i = bits - 1;
  while (i >= 0) {
    if (!ExponentBit(c, i)) {
      MontSqr(x, x, m);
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
      for (int k = i; k >= low; --k) MontSqr(x, x, m);
      MontMul(x, x, entry, m);
    }
    i = low - 1;
  }
  MontOut(a, x, m);
}

void MontPow2(NumDigit* a, const NumDigit* c, int cDigits, const MontContext& m) {
  const int bits = NumBits(c, cDigits);
  WipedLimbs<MONT_MAX_LIMBS> x;
  std::memcpy(x.v, m.one, sizeof(MontLimb) * m.limbs);
  for (int i = bits - 1; i >= 0; --i) {
    MontSqr(x, x, m);
    if (ExponentBit(c, i)) MontDouble(x, x, m);
  }
  MontOut(a, x, m);
}
