// Montgomery arithmetic for the RSA core's exponentiations. The core's 32-bit digits
// are taken two at a time as 64-bit limbs here (least significant first, as the digits
// are), so the products run at the machine's width; results are the same numbers the
// digit routines give.
#pragma once

#include <cstdint>

#include "signature/rsa/number.h"

inline constexpr int MONT_MAX_LIMBS = (MAX_DIGITS + 1) / 2;

using MontLimb = uint64_t;

struct MontContext {
  int limbs;                      // limbs of the modulus
  int digits;                     // significant 32-bit digits of the modulus
  MontLimb n[MONT_MAX_LIMBS];     // the modulus
  MontLimb n0;                    // -n^-1 mod 2^64
  MontLimb rr[MONT_MAX_LIMBS];    // R^2 mod n, R = 2^(64 * limbs)
  MontLimb one[MONT_MAX_LIMBS];   // R mod n: 1 in Montgomery form
  ~MontContext();
};

// Sets up the context for an odd modulus d of dDigits digits; false for an even or
// zero modulus.
[[nodiscard]] bool MontInit(MontContext* m, const NumDigit* d, int dDigits);

// a = b^c mod n for b < n; a and b have m.digits digits, the exponent cDigits.
void MontModExp(NumDigit* a, const NumDigit* b, const NumDigit* c, int cDigits, const MontContext& m);

// a = 2^c mod n, c of cDigits digits: the Fermat test's power, with the doublings done
// by addition.
void MontPow2(NumDigit* a, const NumDigit* c, int cDigits, const MontContext& m);
