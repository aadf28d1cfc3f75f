#include "signature/rsa/number.h"
#include "signature/rsa/rsa_core.h"

namespace {

// A record's `bits` must give a modulus that fits its field, and the input may not be
// longer than the modulus.
int CheckSizes(uint32_t bits, int inLen) {
  if (bits == 0 || bits > static_cast<uint32_t>(RSA_MAX_BITS)) return RSA_BAD_LENGTH;
  if (inLen < 0 || inLen > RsaModulusBytes(bits)) return RSA_BAD_LENGTH;
  return RSA_OK;
}

}  // namespace

int RsaPublicOp(uint8_t* out, int* outLen, const uint8_t* in, int inLen,
                const RsaPublicKeyRecord* key) {
  if (int rc = CheckSizes(key->bits, inLen)) return rc;
  Num c, n, e, a;
  NumDecode(c, MAX_DIGITS, in, inLen);
  NumDecode(n, MAX_DIGITS, key->modulus, RSA_MAX_LEN);
  NumDecode(e, MAX_DIGITS, key->publicExponent, RSA_MAX_LEN);
  int nDigits = NumDigits(n, MAX_DIGITS);
  int eDigits = NumDigits(e, MAX_DIGITS);
  if (NumCompare(c, n, MAX_DIGITS) >= 0) return RSA_BAD_DATA;

  NumModExp(a, c, e, eDigits, n, nDigits);
  *outLen = RsaModulusBytes(key->bits);
  NumEncode(out, *outLen, a, nDigits);
  return RSA_OK;
}

int RsaPrivateOp(uint8_t* out, int* outLen, const uint8_t* in, int inLen,
                 const RsaPrivateKeyRecord* key) {
  if (int rc = CheckSizes(key->bits, inLen)) return rc;
  Num c, n, p, q, dP, dQ, qInv, cP, cQ, mP, mQ, t;
  WipedDigits<2 * MAX_DIGITS> m;
  NumDecode(c, MAX_DIGITS, in, inLen);
  NumDecode(n, MAX_DIGITS, key->modulus, RSA_MAX_LEN);
  NumDecode(p, MAX_DIGITS, key->prime1, RSA_MAX_PRIME_LEN);
  NumDecode(q, MAX_DIGITS, key->prime2, RSA_MAX_PRIME_LEN);
  NumDecode(dP, MAX_DIGITS, key->exponent1, RSA_MAX_PRIME_LEN);
  NumDecode(dQ, MAX_DIGITS, key->exponent2, RSA_MAX_PRIME_LEN);
  NumDecode(qInv, MAX_DIGITS, key->coefficient, RSA_MAX_PRIME_LEN);
  int nDigits = NumDigits(n, MAX_DIGITS);
  int pDigits = NumDigits(p, MAX_DIGITS);
  if (NumCompare(c, n, MAX_DIGITS) >= 0) return RSA_BAD_DATA;
  // A record without primes cannot serve; loading keeps such records out, this keeps
  // the arithmetic below well defined all the same.
  if (pDigits == 0 || NumIsZero(q, MAX_DIGITS)) return RSA_BAD_DATA;

  // All prime-sized work uses prime1's digit count.
  NumMod(cP, c, nDigits, p, pDigits);
  NumMod(cQ, c, nDigits, q, pDigits);
  NumModExp(mP, cP, dP, pDigits, p, pDigits);
  NumModExp(mQ, cQ, dQ, pDigits, q, pDigits);

  // t = (mP - mQ) * qInv mod p, then m = t * q + mQ.
  if (NumCompare(mP, mQ, pDigits) >= 0) {
    NumSub(t, mP, mQ, pDigits);
  } else {
    NumSub(t, mQ, mP, pDigits);
    NumSub(t, p, t, pDigits);
  }
  NumModMul(t, t, qInv, p, pDigits);
  NumMul(m, t, q, pDigits);
  NumAssignZero(&m[2 * pDigits], 2 * MAX_DIGITS - 2 * pDigits);
  NumDigit carry = NumAdd(m, m, mQ, pDigits);
  for (int i = pDigits; carry && i < 2 * pDigits; ++i) carry = ++m[i] == 0;
  *outLen = RsaModulusBytes(key->bits);
  NumEncode(out, *outLen, m, nDigits);
  return RSA_OK;
}
