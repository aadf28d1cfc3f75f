// Montgomery arithmetic for the RSA core's exponentiations, on 64-bit limbs (see
// limbs.h), with results the same numbers the digit routines give. Multiplication,
// squaring and their final subtraction are branch-free; the exponentiation by a
// secret exponent uses fixed windows and reads every table entry.
#pragma once

#include "signature/rsa/limbs.h"

struct MontContext {
  int limbs;                      // limbs of the modulus
  int digits;                     // 32-bit digits written out of Montgomery form
  MontLimb n[MONT_MAX_LIMBS];     // the modulus
  MontLimb n0;                    // -n^-1 mod 2^64
  MontLimb rr[MONT_MAX_LIMBS];    // R^2 mod n, R = 2^(64 * limbs)
  MontLimb one[MONT_MAX_LIMBS];   // R mod n: 1 in Montgomery form
  ~MontContext();
};

// Sets up the context for a public odd modulus d of dDigits digits, sized by its
// significant digits; false for an even or zero modulus.
[[nodiscard]] bool MontInit(MontContext* m, const NumDigit* d, int dDigits);

// Sets up the context for a secret odd modulus held in `limbs` limbs (its size is
// public, its value is not): nothing depends on the value but its bit length.
void MontInitSecret(MontContext* m, const MontLimb* d, int limbs);

// r = a * b / R mod n and r = a^2 / R mod n for a * b < n * R; r may be a or b.
// `scratch` has limbs + 1 limbs.
void MontMul(MontLimb* r, const MontLimb* a, const MontLimb* b, const MontContext& m,
             MontLimb* scratch);
void MontSqr(MontLimb* r, const MontLimb* a, const MontContext& m, MontLimb* scratch);

// r = t / R mod n for t (2 * limbs limbs) below n * R.
void MontReduceWide(MontLimb* r, const MontLimb* t, const MontContext& m);

// Into Montgomery form (a < R) and out of it.
void MontToForm(MontLimb* r, const MontLimb* a, const MontContext& m);
void MontFromForm(MontLimb* r, const MontLimb* x, const MontContext& m);

// r = base^e for a secret exponent of `eLimbs` limbs, all of whose bits are taken:
// fixed windows, a table read that touches every entry. base and r in Montgomery form.
void MontExpSecret(MontLimb* r, const MontLimb* base, const MontLimb* e, int eLimbs,
                   const MontContext& m);

// a = b^c mod n for b < n and a public exponent (sliding windows); a and b have
// m.digits digits, the exponent cDigits.
void MontModExp(NumDigit* a, const NumDigit* b, const NumDigit* c, int cDigits, const MontContext& m);

// a = 2^c mod n, c of cDigits digits, every bit of c taken the same way: the Fermat
// test's power, with the doublings done by addition.
void MontPow2(NumDigit* a, const NumDigit* c, int cDigits, const MontContext& m);
