#include "signature/rsa/number.h"

namespace {

int DigitBits(NumDigit a) {
  int bits = 0;
  for (; a; a >>= 1) ++bits;
  return bits;
}

}  // namespace

void NumDivMod(NumDigit* q, NumDigit* r, const NumDigit* c, int cDigits, const NumDigit* d,
               int dDigits) {
  if (cDigits < 0 || cDigits > MAX_WIDE_DIGITS || dDigits < 0 || dDigits > MAX_DIGITS) return;
  int dd = NumDigits(d, dDigits);
  if (dd == 0) return;

  // Normalise so that the divisor's top digit has its top bit set; the dividend gains
  // one digit. The window below reaches dd digits even for a dividend shorter than the
  // divisor, so the scratch is zero-filled that far.
  WipedDigits<MAX_WIDE_DIGITS + 1> cc;
  WipedDigits<MAX_DIGITS> dn;
  WipedDigits<MAX_WIDE_DIGITS> quotient;
  unsigned shift = static_cast<unsigned>(DIGIT_BITS - DigitBits(d[dd - 1]));
  NumAssignZero(cc, MAX_WIDE_DIGITS + 1);
  cc[cDigits] = NumShiftLeft(cc, c, shift, cDigits);
  NumShiftLeft(dn, d, shift, dd);
  NumDigit top = dn[dd - 1];
  NumAssignZero(quotient, cDigits);

  // Each estimate divides the remainder's top two digits by (top + 1), so it never
  // exceeds the true quotient digit and the correction only counts upward.
  for (int i = cDigits - dd; i >= 0; --i) {
    NumDigit estimate;
    if (top == MAX_DIGIT) {
      estimate = cc[i + dd];
    } else {
      const NumDigit pair[2] = {cc[i + dd - 1], cc[i + dd]};
      DigitDiv(&estimate, pair, top + 1);
    }
    cc[i + dd] -= NumSubDigitMul(&cc[i], &cc[i], estimate, dn, dd);
    while (cc[i + dd] != 0 || NumCompare(&cc[i], dn, dd) >= 0) {
      ++estimate;
      cc[i + dd] -= NumSub(&cc[i], &cc[i], dn, dd);
    }
    quotient[i] = estimate;
  }

  NumAssignZero(r, dDigits);
  NumShiftRight(r, cc, shift, dd);
  NumAssign(q, quotient, cDigits);
}

void NumMod(NumDigit* a, const NumDigit* b, int bDigits, const NumDigit* d, int dDigits) {
  WipedDigits<MAX_WIDE_DIGITS> quotient;
  NumDivMod(quotient, a, b, bDigits, d, dDigits);
}

void NumModMul(NumDigit* a, const NumDigit* b, const NumDigit* c, const NumDigit* d, int digits) {
  if (digits <= 0 || digits > MAX_DIGITS) return;
  WipedDigits<2 * MAX_DIGITS> product;
  NumMul(product, b, c, digits);
  NumMod(a, product, 2 * digits, d, digits);
}
