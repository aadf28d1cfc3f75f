#include "signature/rsa/number.h"
#include "signature/rsa/prime_search.h"
#include "signature/rsa/rsa_core.h"

namespace {

// A prime of exactly `bits` bits with its top two bits set, such that gcd(p - 1, e) = 1.
int GeneratePrime(NumDigit* p, int bits, const NumDigit* e, int digits, RandomPool* pool) {
  Num low, high, step, t, one, u, divisor;
  NumAssignPow2(low, bits - 1, digits);
  NumAssignPow2(t, bits - 2, digits);
  NumAdd(low, low, t, digits);
  NumAssignPow2(high, bits, digits);
  NumAssignDigit(one, 1, digits);
  NumSub(high, high, one, digits);  // 2^bits - 1, also when 2^bits does not fit
  NumAssignDigit(step, 2, digits);
  for (;;) {
    if (int rc = FindPrimeInRange(p, low, high, step, digits, pool)) return rc;
    NumSub(t, p, one, digits);
    NumGcd(u, t, e, digits);
    if (NumCompare(u, one, digits) == 0) return RSA_OK;
  }
}

}  // namespace

int RsaGenerateKeys(RsaPublicKeyRecord* publicKey, RsaPrivateKeyRecord* privateKey,
                    const RsaKeyRequest* request, RandomPool* pool) {
  const uint32_t bits = request->bits;
  if (bits < static_cast<uint32_t>(RSA_MIN_BITS) || bits > static_cast<uint32_t>(RSA_MAX_BITS))
    return RSA_BAD_MODULUS_SIZE;
  const int nDigits = static_cast<int>((bits + 31) / 32);
  const int pDigits = (nDigits + 1) / 2;
  const int pBits = static_cast<int>((bits + 1) / 2);
  const int qBits = static_cast<int>(bits) - pBits;

  Num e, p, q, t, pMinus1, qMinus1, coefficient, d, dP, dQ, one;
  WipedDigits<2 * MAX_DIGITS> n, phi;
  NumAssignDigit(e, request->useExponent65537 ? 65537 : 3, MAX_DIGITS);
  NumAssignDigit(one, 1, MAX_DIGITS);

  if (int rc = GeneratePrime(p, pBits, e, pDigits, pool)) return rc;
  if (int rc = GeneratePrime(q, qBits, e, pDigits, pool)) return rc;
  if (NumCompare(p, q, pDigits) < 0) {
    NumAssign(t, p, pDigits);
    NumAssign(p, q, pDigits);
    NumAssign(q, t, pDigits);
  }

  NumMul(n, p, q, pDigits);
  NumModInv(coefficient, q, p, pDigits);
  NumSub(pMinus1, p, one, pDigits);
  NumSub(qMinus1, q, one, pDigits);
  NumMul(phi, pMinus1, qMinus1, pDigits);
  NumModInv(d, e, phi, nDigits);
  NumMod(dP, d, nDigits, pMinus1, pDigits);
  NumMod(dQ, d, nDigits, qMinus1, pDigits);

  publicKey->bits = bits;
  NumEncode(publicKey->modulus, RSA_MAX_LEN, n, nDigits);
  NumEncode(publicKey->publicExponent, RSA_MAX_LEN, e, 1);

  privateKey->bits = bits;
  NumEncode(privateKey->modulus, RSA_MAX_LEN, n, nDigits);
  NumEncode(privateKey->publicExponent, RSA_MAX_LEN, e, 1);
  NumEncode(privateKey->privateExponent, RSA_MAX_LEN, d, nDigits);
  NumEncode(privateKey->prime1, RSA_MAX_PRIME_LEN, p, pDigits);
  NumEncode(privateKey->prime2, RSA_MAX_PRIME_LEN, q, pDigits);
  NumEncode(privateKey->exponent1, RSA_MAX_PRIME_LEN, dP, pDigits);
  NumEncode(privateKey->exponent2, RSA_MAX_PRIME_LEN, dQ, pDigits);
  NumEncode(privateKey->coefficient, RSA_MAX_PRIME_LEN, coefficient, pDigits);
  return RSA_OK;
}
