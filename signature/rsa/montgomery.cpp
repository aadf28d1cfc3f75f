#include "signature/rsa/montgomery.h"

#include <cstring>

#include "signature/rsa/declassify.h"

// The kernels' loops are unrolled for the fixed sizes; clang reports that it cannot do
// the same for the instantiation of other sizes, whose trip counts are not constant.
#ifdef __clang__
#pragma clang diagnostic ignored "-Wpass-failed"
#endif

namespace {

// The column sums of the product-scanning loops: a 192-bit accumulator.
struct Accumulator {
  MontWide low = 0;
  MontLimb high = 0;

  void Add(MontWide product) { high += __builtin_add_overflow(low, product, &low); }
  void AddTwice(const Accumulator& other) {
    MontWide doubled = other.low << 1;
    MontLimb doubledHigh = (other.high << 1) | static_cast<MontLimb>(other.low >> 127);
    high += doubledHigh + __builtin_add_overflow(low, doubled, &low);
  }
  // Hands out the lowest limb and moves the rest down.
  MontLimb Shift() {
    MontLimb out = static_cast<MontLimb>(low);
    low = (low >> 64) | (static_cast<MontWide>(high) << 64);
    high = 0;
    return out;
  }
};

inline MontWide Product(MontLimb a, MontLimb b) { return static_cast<MontWide>(a) * b; }

// r = t - n when t (with `top` above its limbs) is not below n, otherwise r = t,
// chosen by mask. r and t may be the same. A non-zero N fixes the limb count.
template <int N>
[[gnu::always_inline]] inline void ReduceOnce(MontLimb* r, const MontLimb* t, MontLimb top,
                                              const MontContext& m) {
  const int L = N ? N : m.limbs;
  MontLimb diff[MONT_MAX_LIMBS];
  MontLimb borrow = SubLimbs(diff, t, m.n, L);
  // Keep t only when the subtraction borrowed and there was nothing above it.
  MontLimb keep = MaskOf(borrow & (top ^ 1));
  SelectLimbs(r, keep, t, diff, L);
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
#pragma GCC unroll 32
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
#pragma GCC unroll 32
  for (int i = L; i < 2 * L; ++i) {
#pragma GCC unroll 32
    for (int j = i - L + 1; j < L; ++j) {
      acc.Add(Product(a[j], b[i - j]));
      acc.Add(Product(q[j], n[i - j]));
    }
    q[i - L] = acc.Shift();  // q[i - L] is not read again
  }
  ReduceOnce<N>(r, q, static_cast<MontLimb>(acc.low), m);
}

// r = a^2 / R mod n: each column's cross products taken once and doubled.
template <int N>
void SqrKernel(MontLimb* r, const MontLimb* a, const MontContext& m, MontLimb* q) {
  const int L = N ? N : m.limbs;
  const MontLimb* n = m.n;
  Accumulator acc;
#pragma GCC unroll 32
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
#pragma GCC unroll 32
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
  ReduceOnce<N>(r, q, static_cast<MontLimb>(acc.low), m);
}

// r = 2a mod n for a < n.
void MontDouble(MontLimb* r, const MontLimb* a, const MontContext& m) {
  MontLimb carry = 0;
  MontLimb t[MONT_MAX_LIMBS];
  for (int j = 0; j < m.limbs; ++j) {
    MontLimb v = a[j];
    t[j] = (v << 1) | carry;
    carry = v >> 63;
  }
  ReduceOnce<0>(r, t, carry, m);
}

// The bit length of n without a branch on its limbs.
int BitLength(const MontLimb* n, int limbs) {
  MontLimb bits = 0, found = 0;
  for (int j = limbs - 1; j >= 0; --j) {
    MontLimb v = n[j];
    MontLimb nonZero = ~EqualMask(v, 0);
    MontLimb length = static_cast<MontLimb>(64 * j + 64 - __builtin_clzll(v | 1));
    bits |= length & nonZero & ~found;
    found |= nonZero;
  }
  return static_cast<int>(bits);
}

// n0, R mod n and R^2 mod n for an odd n in m->limbs limbs, the bit length public.
void FinishInit(MontContext* m) {
  const int L = m->limbs;
  // n^-1 mod 2^64 by Newton's iteration: each step doubles the correct low bits.
  MontLimb inverse = m->n[0];  // correct to 3 bits for an odd n
  for (int i = 0; i < 5; ++i) inverse *= 2 - m->n[0] * inverse;
  m->n0 = 0 - inverse;

  int bits = BitLength(m->n, L);
  Declassify(&bits, sizeof(bits));
  // R mod n: 2^(bits - 1) is at most n; double it up to R.
  std::memset(m->one, 0, sizeof(m->one));
  m->one[(bits - 1) / 64] = MontLimb{1} << ((bits - 1) % 64);
  ReduceOnce<0>(m->one, m->one, 0, *m);
  for (int i = bits - 1; i < 64 * L; ++i) MontDouble(m->one, m->one, *m);

  // R^2 mod n = R * 2^(64L): double R by the odd part of 64L, then each Montgomery
  // squaring doubles the power of two.
  int odd = 64 * L, squarings = 0;
  while (odd % 2 == 0) {
    odd /= 2;
    ++squarings;
  }
  MontLimb scratch[MONT_MAX_LIMBS + 1];
  std::memcpy(m->rr, m->one, sizeof(m->rr));
  for (int i = 0; i < odd; ++i) MontDouble(m->rr, m->rr, *m);
  for (int i = 0; i < squarings; ++i) MontSqr(m->rr, m->rr, *m, scratch);
  OPENSSL_cleanse(scratch, sizeof(scratch));
}

}  // namespace

MontContext::~MontContext() { OPENSSL_cleanse(this, sizeof(*this)); }

bool MontInit(MontContext* m, const NumDigit* d, int dDigits) {
  int digits = NumDigits(d, dDigits);
  if (digits == 0 || (d[0] & 1) == 0 || digits > MAX_DIGITS) return false;
  m->digits = digits;
  m->limbs = (digits + 1) / 2;
  std::memset(m->n, 0, sizeof(m->n));
  LimbsFromDigits(m->n, m->limbs, d, digits);
  FinishInit(m);
  return true;
}

void MontInitSecret(MontContext* m, const MontLimb* d, int limbs) {
  m->limbs = limbs;
  m->digits = 2 * limbs;
  std::memset(m->n, 0, sizeof(m->n));
  std::memcpy(m->n, d, sizeof(MontLimb) * static_cast<size_t>(limbs));
  FinishInit(m);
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

void MontReduceWide(MontLimb* r, const MontLimb* t, const MontContext& m) {
  const int L = m.limbs;
  WipedLimbs<2 * MONT_MAX_LIMBS> w;
  std::memcpy(w.v, t, sizeof(MontLimb) * static_cast<size_t>(2 * L));
  MontLimb top = 0;
  for (int i = 0; i < L; ++i) {
    MontLimb q = w[i] * m.n0;
    MontLimb carry = 0;
    for (int j = 0; j < L; ++j) {
      MontWide s = Product(q, m.n[j]) + w[i + j] + carry;
      w[i + j] = static_cast<MontLimb>(s);
      carry = static_cast<MontLimb>(s >> 64);
    }
    MontWide s = static_cast<MontWide>(w[i + L]) + carry + top;
    w[i + L] = static_cast<MontLimb>(s);
    top = static_cast<MontLimb>(s >> 64);
  }
  ReduceOnce<0>(r, w + L, top, m);
}

void MontToForm(MontLimb* r, const MontLimb* a, const MontContext& m) {
  MontLimb scratch[MONT_MAX_LIMBS + 1];
  MontMul(r, a, m.rr, m, scratch);
  OPENSSL_cleanse(scratch, sizeof(scratch));
}

void MontFromForm(MontLimb* r, const MontLimb* x, const MontContext& m) {
  MontLimb unit[MONT_MAX_LIMBS] = {1};
  MontLimb scratch[MONT_MAX_LIMBS + 1];
  MontMul(r, x, unit, m, scratch);
  OPENSSL_cleanse(scratch, sizeof(scratch));
}
