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

// The column sums of the product-scanning loops: a 192-bit accumulator.
struct Accumulator {
  u128 low = 0;
  MontLimb high = 0;

  void Add(u128 product) { high += __builtin_add_overflow(low, product, &low); }
  void AddTwice(const Accumulator& other) {
    u128 doubled = other.low << 1;
    MontLimb doubledHigh = (other.high << 1) | static_cast<MontLimb>(other.low >> 127);
    high += doubledHigh + __builtin_add_overflow(low, doubled, &low);
  }
  // Hands out the lowest limb and moves the rest down.
  MontLimb Shift() {
    MontLimb out = static_cast<MontLimb>(low);
    low = (low >> 64) | (static_cast<u128>(high) << 64);
    high = 0;
    return out;
  }
};

inline u128 Product(MontLimb a, MontLimb b) { return static_cast<u128>(a) * b; }

// r = t - n when t (with `top` above its limbs) is not below n; otherwise r = t.
// r and t are distinct.
void ReduceOnce(MontLimb* r, const MontLimb* t, MontLimb top, const MontContext& m) {
  const int L = m.limbs;
  MontLimb borrow = 0;
  for (int j = 0; j < L; ++j) {
    u128 d = static_cast<u128>(t[j]) - m.n[j] - borrow;
    r[j] = static_cast<MontLimb>(d);
    borrow = static_cast<MontLimb>(d >> 64) & 1;
  }
  if (top == 0 && borrow) std::memcpy(r, t, sizeof(MontLimb) * L);
}

// r = a * b / R mod n by product scanning with the reduction folded into each column.
// `q` (limbs + 1) receives the reduction multipliers and then the low result limbs, so
// r may be a or b. A non-zero N fixes the limb count at compile time.
template <int N>
void MulKernel(MontLimb* r, const MontLimb* a, const MontLimb* b, const MontContext& m,
               MontLimb* q) {
  const int L = N ? N : m.limbs;
  const MontLimb* n = m.n;
  Accumulator acc;
  for (int i = 0; i < L; ++i) {
#pragma GCC unroll 32
    for (int j = 0; j < i; ++j) {
      acc.Add(Product(a[j], b[i - j]));
      acc.Add(Product(q[j], n[i - j]));
    }
    acc.Add(Product(a[i], b[0]));
    q[i] = static_cast<MontLimb>(acc.low) * m.n0;
    acc.Add(Product(q[i], n[0]));
    acc.Shift();
  }
  for (int i = L; i < 2 * L; ++i) {
#pragma GCC unroll 32
    for (int j = i - L + 1; j < L; ++j) {
      acc.Add(Product(a[j], b[i - j]));
      acc.Add(Product(q[j], n[i - j]));
    }
    q[i - L] = acc.Shift();  // q[i - L] is not read again
  }
  ReduceOnce(r, q, static_cast<MontLimb>(acc.low), m);
}

// r = a^2 / R mod n: each column's cross products taken once and doubled.
template <int N>
void SqrKernel(MontLimb* r, const MontLimb* a, const MontContext& m, MontLimb* q) {
  const int L = N ? N : m.limbs;
  const MontLimb* n = m.n;
  Accumulator acc;
  for (int i = 0; i < L; ++i) {
    Accumulator cross;
#pragma GCC unroll 16
    for (int j = 0; 2 * j < i; ++j) cross.Add(Product(a[j], a[i - j]));
    acc.AddTwice(cross);
    if (i % 2 == 0) acc.Add(Product(a[i / 2], a[i / 2]));
#pragma GCC unroll 32
    for (int j = 0; j < i; ++j) acc.Add(Product(q[j], n[i - j]));
    q[i] = static_cast<MontLimb>(acc.low) * m.n0;
    acc.Add(Product(q[i], n[0]));
    acc.Shift();
  }
  for (int i = L; i < 2 * L; ++i) {
    Accumulator cross;
#pragma GCC unroll 16
    for (int j = i - L + 1; 2 * j < i; ++j) cross.Add(Product(a[j], a[i - j]));
    acc.AddTwice(cross);
    if (i % 2 == 0) acc.Add(Product(a[i / 2], a[i / 2]));
#pragma GCC unroll 32
    for (int j = i - L + 1; j < L; ++j) acc.Add(Product(q[j], n[i - j]));
    q[i - L] = acc.Shift();
  }
  ReduceOnce(r, q, static_cast<MontLimb>(acc.low), m);
}

// The kernels for the sizes RSA keys mostly have (512-, 1024- and 2048-bit moduli)
// are unrolled; other sizes take the loops.
void MontMul(MontLimb* r, const MontLimb* a, const MontLimb* b, const MontContext& m,
             MontLimb* scratch) {
  switch (m.limbs) {
    case 8: return MulKernel<8>(r, a, b, m, scratch);
    case 16: return MulKernel<16>(r, a, b, m, scratch);
    case 32: return MulKernel<32>(r, a, b, m, scratch);
    default: return MulKernel<0>(r, a, b, m, scratch);
  }
}

void MontSqr(MontLimb* r, const MontLimb* a, const MontContext& m, MontLimb* scratch) {
  switch (m.limbs) {
    case 8: return SqrKernel<8>(r, a, m, scratch);
    case 16: return SqrKernel<16>(r, a, m, scratch);
    case 32: return SqrKernel<32>(r, a, m, scratch);
    default: return SqrKernel<0>(r, a, m, scratch);
  }
}

// r = 2a mod n for a < n.
void MontDouble(MontLimb* r, const MontLimb* a, const MontContext& m, MontLimb* scratch) {
  MontLimb carry = 0;
  for (int j = 0; j < m.limbs; ++j) {
    MontLimb v = a[j];
    scratch[j] = (v << 1) | carry;
    carry = v >> 63;
  }
  ReduceOnce(r, scratch, carry, m);
}

// Leaves Montgomery form and writes m.digits digits.
void MontOut(NumDigit* a, const MontLimb* x, const MontContext& m) {
  WipedLimbs<MONT_MAX_LIMBS> unit, plain;
  WipedLimbs<MONT_MAX_LIMBS + 1> scratch;
  std::memset(unit.v, 0, sizeof(unit.v));
  unit[0] = 1;
  MontMul(plain, x, unit, m, scratch);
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
  WipedLimbs<MONT_MAX_LIMBS + 1> s;  // the kernels' scratch, wiped once at the end
  WipedLimbs<kTable * MONT_MAX_LIMBS> table;
  LimbsFromDigits(base, L, b, m.digits);
  MontMul(table, base, m.rr, m, s);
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
  const int bits = NumBits(c, cDigits);
  WipedLimbs<MONT_MAX_LIMBS> x;
  WipedLimbs<MONT_MAX_LIMBS + 1> s;
  std::memcpy(x.v, m.one, sizeof(MontLimb) * m.limbs);
  for (int i = bits - 1; i >= 0; --i) {
    MontSqr(x, x, m, s);
    if (ExponentBit(c, i)) MontDouble(x, x, m, s);
  }
  MontOut(a, x, m);
}
