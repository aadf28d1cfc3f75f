// The private operation's pieces: the exponentiation by the CRT, constant time in the
// record's secrets, and the blinding of its base by a factor from the system's random
// source.
#pragma once

#include "signature/rsa/montgomery.h"
#include "signature/rsa/rsa_core.h"

// m (2 * pDigits digits) = c^d mod n by the CRT, for c below n (nDigits digits) and the
// record's primes in pDigits digits. Nothing branches on or indexes memory by the
// primes, the CRT exponents or the coefficient. False when the primes cannot serve
// (zero, even, or wider than pDigits digits).
[[nodiscard]] bool CrtPrivateExp(NumDigit* m, const NumDigit* c, int nDigits,
                                 const RsaPrivateKeyRecord& key, int pDigits);

// r = a^-1 mod n for an odd n and 0 < a < n; false when they have a common factor.
// The time depends on a, so a is blinded before it comes here.
[[nodiscard]] bool InverseModOdd(MontLimb* r, const MontLimb* a, const MontLimb* n, MontLimb n0,
                                 int limbs);

// A blinding factor for one private operation under a public modulus and exponent:
// the base is multiplied by r^e before the exponentiation and the result by r^-1
// after it, so the exponentiation never sees the caller's number.
class Blinding {
 public:
  // False when the system's random source fails or e is zero.
  [[nodiscard]] bool Start(const NumDigit* n, int nDigits, const NumDigit* e, int eDigits);
  // c = c * r^e mod n and m = m * r^-1 mod n, c and m of nDigits digits.
  void Blind(NumDigit* c) const;
  void Unblind(NumDigit* m) const;

 private:
  void Apply(NumDigit* a, const MontLimb* factor) const;

  MontContext modulus_;
  Limbs blind_;    // r^e in Montgomery form
  Limbs unblind_;  // r^-1 in Montgomery form
};
