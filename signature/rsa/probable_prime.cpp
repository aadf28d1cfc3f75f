#include <cstring>
#include <iterator>

#include "signature/rsa/montgomery.h"
#include "signature/rsa/prime_search.h"

namespace {

// The first primes: the fixed bases of the Miller-Rabin rounds, so that the same pool
// bytes always give the same primes and the rounds draw nothing from the pool.
constexpr NumDigit kBases[] = {2,   3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,
                               43,  47,  53,  59,  61,  67,  71,  73,  79,  83,  89,  97,  101,
                               103, 107, 109, 113, 127, 131, 137, 139, 149, 151, 157, 163, 167,
                               173, 179, 181, 191, 193, 197, 199, 211, 223, 227, 229};

// One round to `base` for an odd a = 1 + d * 2^s, d odd, under a's context: a passes
// when base^d = 1 or base^(d * 2^i) = -1 for some i < s. The exponentiation by d
// (which tells the prime) is the constant-time one.
bool MillerRabinRound(NumDigit base, const MontLimb* d, int s, const MontContext& m) {
  const int L = m.limbs;
  Limbs b, x, minusOne;
  WipedLimbs<MONT_MAX_LIMBS + 1> scratch;
  // -1 in Montgomery form is n - R mod n.
  SubLimbs(minusOne, m.n, m.one, L);
  std::memset(b.v, 0, sizeof(b.v));
  b[0] = base;
  MontToForm(b, b, m);  // reduces a base that is not below a small n, too
  bool trivial = std::memcmp(b.v, m.one, sizeof(MontLimb) * L) == 0 ||
                 std::memcmp(b.v, minusOne.v, sizeof(MontLimb) * L) == 0;
  bool zero = true;
  for (int j = 0; j < L; ++j) zero = zero && b[j] == 0;
  if (trivial || zero) return true;  // a base of 0 or +-1 mod a proves nothing

  MontExpSecret(x, b, d, L, m);
  if (std::memcmp(x.v, m.one, sizeof(MontLimb) * L) == 0) return true;
  for (int i = 0; i < s; ++i) {
    if (std::memcmp(x.v, minusOne.v, sizeof(MontLimb) * L) == 0) return true;
    MontSqr(x, x, m, scratch);
  }
  return false;
}

}  // namespace

bool HasSmallFactor(const NumDigit* a, int digits) {
  static const NumDigit kPrimes[] = {3, 5, 7, 11};
  bool oneDigit = NumDigits(a, digits) <= 1;
  for (NumDigit prime : kPrimes) {
    if (oneDigit && a[0] == prime) return false;
    uint64_t r = 0;
    for (int i = digits - 1; i >= 0; --i) r = ((r << 32) | a[i]) % prime;
    if (r == 0) return true;
  }
  return false;
}

bool PassesFermatBase2(const NumDigit* a, int digits) {
  Num power;
  MontContext m;
  if (MontInit(&m, a, digits)) {
    MontPow2(power, a, digits, m);
    NumAssignZero(&power[m.digits], MAX_DIGITS - m.digits);
  } else {
    Num two;
    NumAssignDigit(two, 2, digits);
    NumModExp(power, two, a, digits, a, digits);
  }
  Num two;
  NumAssignDigit(two, 2, digits);
  return NumCompare(power, two, digits) == 0;
}

int MillerRabinRounds(int bits) {
  // FIPS 186-4 table C.3 for primes of 1024 and 512 bits, the larger of its two
  // counts at each size. Below 512 bits, where the table stops, 50 rounds: 4^-50
  // bounds the error for any odd number, random or not.
  if (bits >= 1024) return 5;
  if (bits >= 512) return 7;
  return 50;
}

bool PassesMillerRabin(const NumDigit* a, int digits, int rounds) {
  if (digits <= 0) return false;
  if (NumDigits(a, digits) <= 1 && a[0] < 3) return a[0] == 2;
  MontContext m;
  if (!MontInit(&m, a, digits)) return false;  // even
  // a - 1 = d * 2^s with d odd. The count s and where a round ends tell a few bits
  // of a prime at most; the exponentiation by d, which carries all of them, takes the
  // same time whatever d is.
  Limbs d;
  LimbsFromDigits(d, m.limbs, a, digits);
  d[0] -= 1;
  int s = 0;
  while ((d[0] & 1) == 0) {
    for (int j = 0; j < m.limbs; ++j)
      d[j] = (d[j] >> 1) | (j + 1 < m.limbs ? d[j + 1] << 63 : 0);
    ++s;
  }
  for (int i = 0; i < rounds && i < static_cast<int>(std::size(kBases)); ++i)
    if (!MillerRabinRound(kBases[i], d, s, m)) return false;
  return true;
}

bool PassesPrimeTests(const NumDigit* a, int digits) {
  return PassesFermatBase2(a, digits) &&
         PassesMillerRabin(a, digits, MillerRabinRounds(NumBits(a, digits)));
}

bool IsProbablePrime(const NumDigit* a, int digits) {
  return !HasSmallFactor(a, digits) && PassesPrimeTests(a, digits);
}
