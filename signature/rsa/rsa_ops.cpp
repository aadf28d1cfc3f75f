#include "signature/rsa/number.h"
#include "signature/rsa/rsa_core.h"
#include "signature/rsa/rsa_private.h"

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
  Num c, n, e;
  WipedDigits<2 * MAX_DIGITS> m;
  NumDecode(c, MAX_DIGITS, in, inLen);
  NumDecode(n, MAX_DIGITS, key->modulus, RSA_MAX_LEN);
  NumDecode(e, MAX_DIGITS, key->publicExponent, RSA_MAX_LEN);
  const int nDigits = NumDigits(n, MAX_DIGITS);
  const int eDigits = NumDigits(e, MAX_DIGITS);
  if (NumCompare(c, n, MAX_DIGITS) >= 0) return RSA_BAD_DATA;
  // The product of two odd primes is odd; an even modulus is no key.
  if ((n[0] & 1) == 0) return RSA_BAD_DATA;
  // The primes' digit count follows from the key size, never from their values.
  const int pDigits = (static_cast<int>((key->bits + 31) / 32) + 1) / 2;

  // Blinded when the system's random source answers; the exponentiation is constant
  // time either way.
  Blinding blinding;
  const bool blinded = blinding.Start(n, nDigits, e, eDigits);
  if (blinded) blinding.Blind(c);
  NumAssignZero(m, 2 * MAX_DIGITS);
  if (!CrtPrivateExp(m, c, nDigits, *key, pDigits)) return RSA_BAD_DATA;
  if (blinded) blinding.Unblind(m);
  *outLen = RsaModulusBytes(key->bits);
  NumEncode(out, *outLen, m, nDigits);
  return RSA_OK;
}
