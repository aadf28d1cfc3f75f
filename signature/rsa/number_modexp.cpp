#include "signature/rsa/montgomery.h"
#include "signature/rsa/number.h"

namespace {

// The plain method, for an even modulus: two exponent bits per step with b, b^2 and
// b^3 mod d at hand, every product reduced by division.
void PlainModExp(NumDigit* a, const NumDigit* b, const NumDigit* c, int cDigits, const NumDigit* d,
                 int dDigits) {
  Num powers[3];
  Num t, one;
  NumMod(powers[0], b, dDigits, d, dDigits);
  NumModMul(powers[1], powers[0], powers[0], d, dDigits);
  NumModMul(powers[2], powers[1], powers[0], d, dDigits);
  NumAssignDigit(one, 1, dDigits);
  NumMod(t, one, dDigits, d, dDigits);

  int top = NumDigits(c, cDigits);
  for (int i = top - 1; i >= 0; --i) {
    NumDigit ci = c[i];
    int ciBits = DIGIT_BITS;
    // In the top digit, leading pairs of zero bits are skipped.
    if (i == top - 1) {
      while ((ci >> (DIGIT_BITS - 2)) == 0) {
        ci <<= 2;
        ciBits -= 2;
      }
    }
    for (int j = 0; j < ciBits; j += 2, ci <<= 2) {
      NumModMul(t, t, t, d, dDigits);
      NumModMul(t, t, t, d, dDigits);
      NumDigit s = ci >> (DIGIT_BITS - 2);
      if (s != 0) NumModMul(t, t, powers[s - 1], d, dDigits);
    }
  }
  NumAssign(a, t, dDigits);
}

}  // namespace

void NumModExp(NumDigit* a, const NumDigit* b, const NumDigit* c, int cDigits, const NumDigit* d,
               int dDigits) {
  if (dDigits <= 0 || dDigits > MAX_DIGITS || cDigits < 0 || cDigits > MAX_DIGITS) return;
  if (NumIsZero(d, dDigits)) {
    NumAssignZero(a, dDigits);
    return;
  }
  MontContext m;
  if (!MontInit(&m, d, dDigits)) {
    PlainModExp(a, b, c, cDigits, d, dDigits);
    return;
  }
  Num base, result;
  NumMod(base, b, dDigits, d, dDigits);
  MontModExp(result, base, c, cDigits, m);
  NumAssignZero(a, dDigits);
  NumAssign(a, result, m.digits);
}
