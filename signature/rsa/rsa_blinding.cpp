#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "signature/rsa/rsa_private.h"

namespace {

// Bytes from the system's random source (never the key-generation pool, whose output
// must not depend on how many signatures were made).
bool SystemRandom(void* out, size_t length) {
  auto* bytes = static_cast<uint8_t*>(out);
  while (length > 0) {
    ssize_t got = getrandom(bytes, length, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += got;
    length -= static_cast<size_t>(got);
  }
  return true;
}

int Compare(const MontLimb* a, const MontLimb* b, int limbs) {
  for (int j = limbs - 1; j >= 0; --j)
    if (a[j] != b[j]) return a[j] < b[j] ? -1 : 1;
  return 0;
}

bool IsZero(const MontLimb* a, int limbs) {
  for (int j = 0; j < limbs; ++j)
    if (a[j]) return false;
  return true;
}

// A random number in [1, n - 1].
bool RandomBelow(MontLimb* r, const MontContext& m) {
  int top = m.limbs - 1;
  int topBits = 64 - __builtin_clzll(m.n[top]);
  MontLimb topMask = topBits == 64 ? ~MontLimb{0} : (MontLimb{1} << topBits) - 1;
  for (;;) {
    if (!SystemRandom(r, sizeof(MontLimb) * static_cast<size_t>(m.limbs))) return false;
    r[top] &= topMask;
    if (!IsZero(r, m.limbs) && Compare(r, m.n, m.limbs) < 0) return true;
  }
}

// Steps of the binary GCD taken at once: each round runs them on 64-bit
// approximations of x and y (their low bits exact, then their top bits) and applies
// the resulting factors to the full numbers.
constexpr int kSteps = 31;

// out (limbs + 1 limbs, two's complement) = a * f + b * g for |f|, |g| <= 2^31.
void Combine(MontLimb* out, const MontLimb* a, int64_t f, const MontLimb* b, int64_t g,
             int limbs) {
  __int128 carry = 0;
  for (int j = 0; j < limbs; ++j) {
    carry += static_cast<__int128>(f) * static_cast<__int128>(a[j]) +
             static_cast<__int128>(g) * static_cast<__int128>(b[j]);
    out[j] = static_cast<MontLimb>(carry);
    carry >>= 64;
  }
  out[limbs] = static_cast<MontLimb>(carry);
}

bool Negative(const MontLimb* a, int limbs) { return (a[limbs] >> 63) != 0; }

void Negate(MontLimb* a, int limbs) {
  MontLimb carry = 1;
  for (int j = 0; j <= limbs; ++j) {
    MontWide s = static_cast<MontWide>(~a[j]) + carry;
    a[j] = static_cast<MontLimb>(s);
    carry = static_cast<MontLimb>(s >> 64);
  }
}

// a (limbs + 1 limbs, two's complement) shifted right by kSteps bits.
void ShiftDown(MontLimb* a, int limbs) {
  for (int j = 0; j < limbs; ++j) a[j] = (a[j] >> kSteps) | (a[j + 1] << (64 - kSteps));
  a[limbs] = static_cast<MontLimb>(static_cast<int64_t>(a[limbs]) >> kSteps);
}

// out = (x * f + y * g) / 2^kSteps mod n for x, y below n.
void CombineMod(MontLimb* out, const MontLimb* x, int64_t f, const MontLimb* y, int64_t g,
                const MontLimb* n, MontLimb n0, int limbs) {
  WipedLimbs<MONT_MAX_LIMBS + 1> t;
  Combine(t, x, f, y, g, limbs);
  // Adding k * n with k = -t / n mod 2^kSteps makes it divisible.
  const MontLimb k = (t[0] * n0) & ((MontLimb{1} << kSteps) - 1);
  MontLimb carry = 0;
  for (int j = 0; j < limbs; ++j) {
    MontWide s = static_cast<MontWide>(k) * n[j] + t[j] + carry;
    t[j] = static_cast<MontLimb>(s);
    carry = static_cast<MontLimb>(s >> 64);
  }
  t[limbs] += carry;
  ShiftDown(t, limbs);
  // Now within (-2n, 3n).
  while (Negative(t, limbs)) t[limbs] += AddMaskedLimbs(t, t, n, ~MontLimb{0}, limbs);
  while (t[limbs] != 0 || Compare(t, n, limbs) >= 0) t[limbs] -= SubLimbs(t, t, n, limbs);
  std::memcpy(out, t.v, sizeof(MontLimb) * static_cast<size_t>(limbs));
}

int BitLength(const MontLimb* a, int limbs) {
  for (int j = limbs - 1; j >= 0; --j)
    if (a[j]) return 64 * j + 64 - __builtin_clzll(a[j]);
  return 0;
}

// The 64 bits of a from bit `position` up.
MontLimb BitsFrom(const MontLimb* a, int position, int limbs) {
  const int limb = position / 64, shift = position % 64;
  MontLimb low = limb < limbs ? a[limb] >> shift : 0;
  MontLimb high = shift && limb + 1 < limbs ? a[limb + 1] << (64 - shift) : 0;
  return low | high;
}

}  // namespace

bool InverseModOdd(MontLimb* r, const MontLimb* a, const MontLimb* n, MontLimb n0, int limbs) {
  // With a the number to invert: x = u * a and y = v * a (mod n) throughout, y odd;
  // x reaches 0 and y the greatest common divisor.
  WipedLimbs<MONT_MAX_LIMBS + 1> x, y, u, v, t;
  std::memset(x.v, 0, sizeof(x.v));
  std::memset(y.v, 0, sizeof(y.v));
  std::memcpy(x.v, a, sizeof(MontLimb) * static_cast<size_t>(limbs));
  std::memcpy(y.v, n, sizeof(MontLimb) * static_cast<size_t>(limbs));
  std::memset(u.v, 0, sizeof(u.v));
  std::memset(v.v, 0, sizeof(v.v));
  u[0] = 1;
  const MontLimb lowMask = (MontLimb{1} << kSteps) - 1;
  while (!IsZero(x, limbs)) {
    const int length = std::max({BitLength(x, limbs), BitLength(y, limbs), 64});
    MontLimb xa = (x[0] & lowMask) | (BitsFrom(x, length - 33, limbs) << kSteps);
    MontLimb ya = (y[0] & lowMask) | (BitsFrom(y, length - 33, limbs) << kSteps);
    int64_t f0 = 1, g0 = 0, f1 = 0, g1 = 1;
    for (int i = 0; i < kSteps; ++i) {
      if (xa & 1) {
        if (xa < ya) {
          std::swap(xa, ya);
          std::swap(f0, f1);
          std::swap(g0, g1);
        }
        xa -= ya;
        f0 -= f1;
        g0 -= g1;
      }
      xa >>= 1;
      f1 *= 2;
      g1 *= 2;
    }
    Combine(t, x, f0, y, g0, limbs);
    Combine(y, x, f1, y, g1, limbs);
    std::memcpy(x.v, t.v, sizeof(x.v));
    ShiftDown(x, limbs);
    ShiftDown(y, limbs);
    if (Negative(x, limbs)) {
      Negate(x, limbs);
      f0 = -f0;
      g0 = -g0;
    }
    if (Negative(y, limbs)) {
      Negate(y, limbs);
      f1 = -f1;
      g1 = -g1;
    }
    CombineMod(t, u, f0, v, g0, n, n0, limbs);
    CombineMod(v, u, f1, v, g1, n, n0, limbs);
    std::memcpy(u.v, t.v, sizeof(u.v));
  }
  if (y[0] != 1 || !IsZero(y + 1, limbs - 1)) return false;
  std::memcpy(r, v.v, sizeof(MontLimb) * static_cast<size_t>(limbs));
  return true;
}

bool Blinding::Start(const NumDigit* n, int nDigits, const NumDigit* e, int eDigits) {
  if (NumIsZero(e, eDigits) || !MontInit(&modulus_, n, nDigits)) return false;
  const MontContext& m = modulus_;
  WipedLimbs<MONT_MAX_LIMBS + 1> s;
  Limbs r, mask, product, inverse;
  Num rDigits, power;
  for (;;) {
    // r^-1 comes from the inverse of r * mask, so the inverse's time tells nothing of r.
    if (!RandomBelow(r, m) || !RandomBelow(mask, m)) return false;
    MontToForm(mask, mask, m);
    MontMul(product, r, mask, m, s);  // r * mask
    if (InverseModOdd(inverse, product, m.n, m.n0, m.limbs)) break;
  }
  MontMul(inverse, inverse, mask, m, s);  // r^-1
  MontToForm(unblind_, inverse, m);

  DigitsFromLimbs(rDigits, m.digits, r, m.limbs);
  MontModExp(power, rDigits, e, eDigits, m);
  LimbsFromDigits(r, m.limbs, power, m.digits);
  MontToForm(blind_, r, m);
  return true;
}

void Blinding::Apply(NumDigit* a, const MontLimb* factor) const {
  const MontContext& m = modulus_;
  Limbs x;
  WipedLimbs<MONT_MAX_LIMBS + 1> s;
  LimbsFromDigits(x, m.limbs, a, m.digits);
  MontMul(x, x, factor, m, s);
  DigitsFromLimbs(a, m.digits, x, m.limbs);
}

void Blinding::Blind(NumDigit* c) const { Apply(c, blind_); }
void Blinding::Unblind(NumDigit* m) const { Apply(m, unblind_); }
