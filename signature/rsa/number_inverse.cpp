#include "signature/rsa/number.h"

void NumModInv(NumDigit* a, const NumDigit* b, const NumDigit* c, int digits) {
  if (digits <= 0 || digits > MAX_DIGITS) return;
  // Extended Euclid without negative numbers: X and Y stay non-negative and the sign
  // of the true coefficient alternates with every step.
  Num x, y, u, v, q, r, t;
  WipedDigits<2 * MAX_DIGITS> product;
  NumAssignDigit(x, 1, digits);
  NumAssignZero(y, digits);
  NumAssign(u, b, digits);
  NumAssign(v, c, digits);
  bool negative = false;
  while (!NumIsZero(v, digits)) {
    NumDivMod(q, r, u, digits, v, digits);
    NumMul(product, q, y, digits);
    NumAdd(t, x, product, digits);
    NumAssign(x, y, digits);
    NumAssign(y, t, digits);
    NumAssign(u, v, digits);
    NumAssign(v, r, digits);
    negative = !negative;
  }
  if (negative)
    NumSub(a, c, x, digits);
  else
    NumAssign(a, x, digits);
}

void NumGcd(NumDigit* a, const NumDigit* b, const NumDigit* c, int digits) {
  if (digits <= 0 || digits > MAX_DIGITS) return;
  Num u, v, r;
  NumAssign(u, b, digits);
  NumAssign(v, c, digits);
  while (!NumIsZero(v, digits)) {
    NumMod(r, u, digits, v, digits);
    NumAssign(u, v, digits);
    NumAssign(v, r, digits);
  }
  NumAssign(a, u, digits);
}
