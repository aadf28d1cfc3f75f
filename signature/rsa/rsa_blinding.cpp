#include <sys/random.h>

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

// a = a / 2^k mod n for k < 64: a + t * n is divisible by 2^k for t = a * n0 mod 2^k.
void HalveMod(MontLimb* a, int k, const MontLimb* n, MontLimb n0, int limbs) {
  if (k == 0) return;
  const MontLimb t = (a[0] * n0) & ((MontLimb{1} << k) - 1);
  MontLimb carry = 0;
  for (int j = 0; j < limbs; ++j) {
    MontWide s = static_cast<MontWide>(t) * n[j] + a[j] + carry;
    a[j] = static_cast<MontLimb>(s);
    carry = static_cast<MontLimb>(s >> 64);
  }
  for (int j = 0; j < limbs - 1; ++j) a[j] = (a[j] >> k) | (a[j + 1] << (64 - k));
  a[limbs - 1] = (a[limbs - 1] >> k) | (carry << (64 - k));
  // Below n + n / 2^k: one subtraction at most.
  if (Compare(a, n, limbs) >= 0) SubLimbs(a, a, n, limbs);
}

// Strips the factors 2 of u (non-zero), dividing x by the same power mod n.
void StripTwos(MontLimb* u, MontLimb* x, const MontLimb* n, MontLimb n0, int limbs) {
  while ((u[0] & 1) == 0) {
    int k = u[0] ? __builtin_ctzll(u[0]) : 63;
    for (int j = 0; j < limbs - 1; ++j) u[j] = (u[j] >> k) | (u[j + 1] << (64 - k));
    u[limbs - 1] >>= k;
    HalveMod(x, k, n, n0, limbs);
  }
}

// a = a - b mod n for a, b < n.
void SubMod(MontLimb* a, const MontLimb* b, const MontLimb* n, int limbs) {
  MontLimb borrow = SubLimbs(a, a, b, limbs);
  AddMaskedLimbs(a, a, n, MaskOf(borrow), limbs);
}

}  // namespace

bool InverseModOdd(MontLimb* r, const MontLimb* a, const MontLimb* n, MontLimb n0, int limbs) {
  // Binary extended Euclid with x1 * a = u and x2 * a = v (mod n) throughout.
  Limbs u, v, x1, x2;
  std::memcpy(u.v, a, sizeof(MontLimb) * static_cast<size_t>(limbs));
  std::memcpy(v.v, n, sizeof(MontLimb) * static_cast<size_t>(limbs));
  std::memset(x1.v, 0, sizeof(x1.v));
  std::memset(x2.v, 0, sizeof(x2.v));
  x1[0] = 1;
  while (!IsZero(u, limbs)) {
    StripTwos(u, x1, n, n0, limbs);
    StripTwos(v, x2, n, n0, limbs);
    if (Compare(u, v, limbs) >= 0) {
      SubLimbs(u, u, v, limbs);
      SubMod(x1, x2, n, limbs);
    } else {
      SubLimbs(v, v, u, limbs);
      SubMod(x2, x1, n, limbs);
    }
  }
  // v is the greatest common divisor.
  if (v[0] != 1 || !IsZero(v + 1, limbs - 1)) return false;
  std::memcpy(r, x2.v, sizeof(MontLimb) * static_cast<size_t>(limbs));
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
