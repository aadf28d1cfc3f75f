#include <openssl/crypto.h>

#include <array>
#include <cstdint>

#include "signature/rsa/prime_search.h"

namespace {

// Odd primes below 2^14. Dropping the candidates they divide before the Fermat test
// spares most of the exponentiations; a candidate they divide is composite, so the
// search stops at the same prime as when only 3, 5, 7 and 11 are tried first (a base-2
// pseudoprime with a small factor is rejected, as it should be).
constexpr int kSieveBound = 1 << 14;

constexpr bool IsOddPrime(int n) {
  for (int f = 3; f * f <= n; f += 2)
    if (n % f == 0) return false;
  return true;
}

constexpr int CountOddPrimes() {
  int count = 0;
  for (int n = 3; n < kSieveBound; n += 2)
    if (IsOddPrime(n)) ++count;
  return count;
}

constexpr int kSievePrimeCount = CountOddPrimes();

constexpr std::array<uint16_t, kSievePrimeCount> MakeSievePrimes() {
  std::array<uint16_t, kSievePrimeCount> primes{};
  int count = 0;
  for (int n = 3; n < kSieveBound; n += 2)
    if (IsOddPrime(n)) primes[count++] = static_cast<uint16_t>(n);
  return primes;
}

constexpr auto kSievePrimes = MakeSievePrimes();

constexpr int kWindow = 4096;

uint32_t ModDigit(const NumDigit* a, int digits, uint32_t divisor) {
  uint64_t r = 0;
  for (int i = digits - 1; i >= 0; --i) r = ((r << 32) | a[i]) % divisor;
  return static_cast<uint32_t>(r);
}

// Marks, for candidates a + step * j with j in the window, those a sieve prime
// divides. `next[i]` holds the first j (relative to the window) that prime i divides.
class Sieve {
 public:
  Sieve(const NumDigit* a, int digits, uint32_t step) {
    for (int i = 0; i < kSievePrimeCount; ++i) {
      uint32_t p = kSievePrimes[i];
      uint32_t s = step % p;
      if (s == 0) {
        // Candidates are 1 mod step, so a prime of the step divides none of them.
        next_[i] = -1;
        continue;
      }
      uint32_t r = ModDigit(a, digits, p);
      // j = -r / step mod p.
      uint32_t inverse = ModInverse(s, p);
      next_[i] = static_cast<int32_t>((static_cast<uint64_t>(p - r) % p * inverse) % p);
    }
    Fill();
  }

  // The residues tell about the candidate, which may become a secret prime.
  ~Sieve() {
    OPENSSL_cleanse(next_.data(), sizeof(next_));
    OPENSSL_cleanse(marks_.data(), sizeof(marks_));
  }
  Sieve(const Sieve&) = delete;
  Sieve& operator=(const Sieve&) = delete;

  bool Composite(int j) const { return marks_[j] != 0; }

  void Advance() {
    for (int i = 0; i < kSievePrimeCount; ++i)
      if (next_[i] >= 0) next_[i] -= kWindow;
    Fill();
  }

 private:
  static uint32_t ModInverse(uint32_t s, uint32_t p) {
    // p is prime: s^(p-2) mod p.
    uint64_t result = 1, base = s, e = p - 2;
    while (e) {
      if (e & 1) result = result * base % p;
      base = base * base % p;
      e >>= 1;
    }
    return static_cast<uint32_t>(result);
  }

  void Fill() {
    marks_.fill(0);
    for (int i = 0; i < kSievePrimeCount; ++i) {
      int32_t j = next_[i];
      if (j < 0) continue;
      const int32_t p = kSievePrimes[i];
      for (; j < kWindow; j += p) marks_[j] = 1;
      next_[i] = j;
    }
  }

  std::array<int32_t, kSievePrimeCount> next_{};
  std::array<uint8_t, kWindow> marks_{};
};

}  // namespace

int FindPrimeInRange(NumDigit* a, const NumDigit* low, const NumDigit* high, const NumDigit* step,
                     int digits, RandomPool* pool) {
  if (digits <= 0 || digits > MAX_DIGITS) return RSA_BAD_DATA;
  struct WipedBytes {
    uint8_t bytes[4 * MAX_DIGITS];
    ~WipedBytes() { OPENSSL_cleanse(bytes, sizeof(bytes)); }
  } drawn;
  if (int rc = RandomPoolRead(drawn.bytes, 4 * digits, pool)) return rc;
  NumDecode(a, digits, drawn.bytes, 4 * digits);

  // a = (a mod (high - low + 1)) + low.
  Num range, t, one;
  NumAssignDigit(one, 1, digits);
  NumSub(range, high, low, digits);
  NumAdd(range, range, one, digits);
  NumMod(t, a, digits, range, digits);
  NumAdd(a, t, low, digits);

  // a = a - (a mod step) + 1, then back inside [low, high].
  NumMod(t, a, digits, step, digits);
  NumSub(a, a, t, digits);
  NumAdd(a, a, one, digits);
  if (NumCompare(a, low, digits) < 0) NumAdd(a, a, step, digits);
  if (NumCompare(a, high, digits) > 0) NumSub(a, a, step, digits);

  Num last;  // high - step: a candidate above it is the last one
  NumSub(last, high, step, digits);

  // The sieve only serves candidates beyond every sieve prime and a one-digit step.
  const bool sieved = NumDigits(low, digits) > 1 && NumDigits(step, digits) == 1;
  if (!sieved) {
    for (;;) {
      if (IsProbablePrime(a, digits)) return RSA_OK;
      if (NumCompare(a, last, digits) > 0) return RSA_BAD_DATA;
      NumAdd(a, a, step, digits);
    }
  }

  Sieve sieve(a, digits, step[0]);
  for (int j = 0;; ++j) {
    if (j == kWindow) {
      sieve.Advance();
      j = 0;
    }
    if (!sieve.Composite(j) && PassesPrimeTests(a, digits)) return RSA_OK;
    if (NumCompare(a, last, digits) > 0) return RSA_BAD_DATA;
    NumAdd(a, a, step, digits);
  }
}
