#include "signature/rsa/montgomery.h"
#include "signature/rsa/prime_search.h"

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

bool IsProbablePrime(const NumDigit* a, int digits) {
  return !HasSmallFactor(a, digits) && PassesFermatBase2(a, digits);
}
