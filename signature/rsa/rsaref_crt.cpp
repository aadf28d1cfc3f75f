#include "signature/rsa/number.h"
#include "signature/rsa/rsaref_slots.h"

int RsarefDeriveCrtValues(RsaPrivateKeyRecord* record) {
  if (!record || record->bits == 0 || record->bits > static_cast<uint32_t>(RSA_MAX_BITS)) return -1;
  const int nDigits = static_cast<int>((record->bits + 31) / 32);
  const int pDigits = (nDigits + 1) / 2;
  Num d, p, q, one, pMinus1, qMinus1, coefficient, dP, dQ, check;
  NumDecode(d, MAX_DIGITS, record->privateExponent, RSA_MAX_LEN);
  NumDecode(p, MAX_DIGITS, record->prime1, RSA_MAX_PRIME_LEN);
  NumDecode(q, MAX_DIGITS, record->prime2, RSA_MAX_PRIME_LEN);
  NumAssignDigit(one, 1, MAX_DIGITS);

  if (NumDigits(p, MAX_DIGITS) > pDigits || NumDigits(q, MAX_DIGITS) > pDigits) return -1;
  if (NumCompare(p, one, MAX_DIGITS) <= 0 || NumCompare(q, one, MAX_DIGITS) <= 0) return -1;
  if (NumCompare(p, q, pDigits) < 0) {
    NumAssign(check, p, pDigits);
    NumAssign(p, q, pDigits);
    NumAssign(q, check, pDigits);
  }

  // The inverse is only right for coprime primes, which the extended Euclid does not
  // check; equal primes end here too.
  NumModInv(coefficient, q, p, pDigits);
  NumModMul(check, coefficient, q, p, pDigits);
  if (NumCompare(check, one, pDigits) != 0) return -1;

  NumSub(pMinus1, p, one, pDigits);
  NumSub(qMinus1, q, one, pDigits);
  NumMod(dP, d, MAX_DIGITS, pMinus1, pDigits);
  NumMod(dQ, d, MAX_DIGITS, qMinus1, pDigits);

  NumEncode(record->prime1, RSA_MAX_PRIME_LEN, p, pDigits);
  NumEncode(record->prime2, RSA_MAX_PRIME_LEN, q, pDigits);
  NumEncode(record->exponent1, RSA_MAX_PRIME_LEN, dP, pDigits);
  NumEncode(record->exponent2, RSA_MAX_PRIME_LEN, dQ, pDigits);
  NumEncode(record->coefficient, RSA_MAX_PRIME_LEN, coefficient, pDigits);
  return 0;
}
