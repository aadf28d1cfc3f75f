#include <openssl/crypto.h>

#include <cstring>

#include "signature/rsa/number.h"
#include "signature/rsa/rsaref_slots.h"

namespace {

template <typename Record>
Record* NewRecord() {
  auto* record = static_cast<Record*>(LibAlloc(sizeof(Record)));
  if (record) std::memset(record, 0, sizeof(Record));
  return record;
}

template <typename Record>
void DeleteRecord(void** slot) {
  if (!*slot) return;
  OPENSSL_cleanse(*slot, sizeof(Record));
  FreeAndClear(slot);
}

// Right-aligned big-endian copy: a shorter source is zero-filled on the left, a longer
// one loses its high-order bytes.
void CopyRightAligned(uint8_t* to, int toLength, const uint8_t* from, int fromLength) {
  if (fromLength >= toLength) {
    std::memcpy(to, from + (fromLength - toLength), static_cast<size_t>(toLength));
  } else {
    std::memset(to, 0, static_cast<size_t>(toLength - fromLength));
    std::memcpy(to + (toLength - fromLength), from, static_cast<size_t>(fromLength));
  }
}

bool BitsInRange(int bits) { return bits >= 1 && bits <= kMaxModulusBits; }

// Completes a private record filled with bits, n, e, d and the two primes: the larger
// prime first, the coefficient computed afresh, the CRT exponents derived. False when
// the numbers cannot make a key: n is wider than `bits` or not the product of the
// primes, or the primes cannot give CRT values.
bool CompleteSecretRecord(RsaPrivateKeyRecord* record) {
  Num n, p, q;
  WipedDigits<2 * MAX_DIGITS> product;
  NumDecode(n, MAX_DIGITS, record->modulus, RSA_MAX_LEN);
  if (NumBits(n, MAX_DIGITS) > static_cast<int>(record->bits)) return false;
  if (RsarefDeriveCrtValues(record) != 0) return false;

  const int pDigits = (static_cast<int>((record->bits + 31) / 32) + 1) / 2;
  NumDecode(p, MAX_DIGITS, record->prime1, RSA_MAX_PRIME_LEN);
  NumDecode(q, MAX_DIGITS, record->prime2, RSA_MAX_PRIME_LEN);
  NumAssignZero(product, 2 * MAX_DIGITS);
  NumMul(product, p, q, pDigits);
  return NumCompare(product, n, MAX_DIGITS) == 0;
}

}  // namespace

RsaPrivateKeyRecord* SecretRecord(KeyHandle* key) {
  if (!key || !key->engineData || key->kind != KeyKindSecret) return nullptr;
  return static_cast<RsaPrivateKeyRecord*>(key->engineData);
}

RsaPublicKeyRecord* PublicRecord(KeyHandle* key) {
  if (!key || !key->engineData || key->kind != KeyKindPublic) return nullptr;
  return static_cast<RsaPublicKeyRecord*>(key->engineData);
}

int RsarefLoadSecretKey(CryptoEngine*, const KeyMaterial* material, KeyHandle* key) {
  if (!material || !key) return ERR_BAD_ARGUMENT;
  if (!BitsInRange(material->bits)) return ERR_BAD_LENGTH;
  auto* record = NewRecord<RsaPrivateKeyRecord>();
  if (!record) return ERR_NO_MEMORY;
  key->engineData = record;

  // KeyMaterial keeps p < q with u = p^-1 mod q; the record keeps the larger prime
  // first with coefficient = prime2^-1 mod prime1.
  record->bits = static_cast<uint32_t>(material->bits);
  CopyRightAligned(record->modulus, RSA_MAX_LEN, material->n, sizeof(material->n));
  CopyRightAligned(record->publicExponent, RSA_MAX_LEN, material->e, sizeof(material->e));
  CopyRightAligned(record->privateExponent, RSA_MAX_LEN, material->d, sizeof(material->d));
  CopyRightAligned(record->prime1, RSA_MAX_PRIME_LEN, material->q, sizeof(material->q));
  CopyRightAligned(record->prime2, RSA_MAX_PRIME_LEN, material->p, sizeof(material->p));
  CopyRightAligned(record->coefficient, RSA_MAX_PRIME_LEN, material->u, sizeof(material->u));
  if (!CompleteSecretRecord(record)) {
    DeleteRecord<RsaPrivateKeyRecord>(&key->engineData);
    return ERR_BAD_KEY;
  }
  return 0;
}

int RsarefFreeSecretKey(CryptoEngine*, KeyHandle* key) {
  if (key) DeleteRecord<RsaPrivateKeyRecord>(&key->engineData);
  return 0;
}

int RsarefLoadPublicKey(CryptoEngine*, const KeyMaterial* material, KeyHandle* key) {
  if (!material || !key) return ERR_BAD_ARGUMENT;
  if (!BitsInRange(material->bits)) return ERR_BAD_LENGTH;
  // A modulus wider than `bits` would have every result cut to `bits`.
  Num n;
  NumDecode(n, MAX_DIGITS, material->n, sizeof(material->n));
  if (NumBits(n, MAX_DIGITS) > material->bits) return ERR_BAD_KEY;
  auto* record = NewRecord<RsaPublicKeyRecord>();
  if (!record) return ERR_NO_MEMORY;
  record->bits = static_cast<uint32_t>(material->bits);
  CopyRightAligned(record->modulus, RSA_MAX_LEN, material->n, sizeof(material->n));
  CopyRightAligned(record->publicExponent, RSA_MAX_LEN, material->e, sizeof(material->e));
  key->engineData = record;
  return 0;
}

int RsarefFreePublicKey(CryptoEngine*, KeyHandle* key) {
  if (key) DeleteRecord<RsaPublicKeyRecord>(&key->engineData);
  return 0;
}

int RsarefExportSecretMaterial(CryptoEngine*, KeyMaterial* out, KeyHandle* key) {
  if (!out) return ERR_BAD_ARGUMENT;
  const RsaPrivateKeyRecord* record = SecretRecord(key);
  if (!record) return ERR_BAD_KEY;
  out->bits = static_cast<int16_t>(record->bits & 0xFFFF);
  CopyRightAligned(out->n, sizeof(out->n), record->modulus, RSA_MAX_LEN);
  CopyRightAligned(out->e, sizeof(out->e), record->publicExponent, RSA_MAX_LEN);
  CopyRightAligned(out->d, sizeof(out->d), record->privateExponent, RSA_MAX_LEN);
  CopyRightAligned(out->q, sizeof(out->q), record->prime1, RSA_MAX_PRIME_LEN);
  CopyRightAligned(out->p, sizeof(out->p), record->prime2, RSA_MAX_PRIME_LEN);
  CopyRightAligned(out->u, sizeof(out->u), record->coefficient, RSA_MAX_PRIME_LEN);
  return 0;
}

int RsarefExportPublicMaterial(CryptoEngine*, KeyMaterial* out, KeyHandle* key) {
  if (!out) return ERR_BAD_ARGUMENT;
  const RsaPublicKeyRecord* record = PublicRecord(key);
  if (!record) return ERR_BAD_KEY;
  out->bits = static_cast<int16_t>(record->bits & 0xFFFF);
  CopyRightAligned(out->n, sizeof(out->n), record->modulus, RSA_MAX_LEN);
  CopyRightAligned(out->e, sizeof(out->e), record->publicExponent, RSA_MAX_LEN);
  return 0;
}

int RsarefCreateKeyPair(CryptoEngine*, KeyHandle* secretKey, KeyHandle* publicKey, int bits) {
  if (!secretKey || !publicKey) return ERR_BAD_ARGUMENT;
  if (bits < RSA_MIN_BITS || bits > RSA_MAX_BITS) return ERR_BAD_LENGTH;
  secretKey->engineData = NewRecord<RsaPrivateKeyRecord>();
  if (!secretKey->engineData) return ERR_NO_MEMORY;
  publicKey->engineData = NewRecord<RsaPublicKeyRecord>();
  if (!publicKey->engineData) {
    DeleteRecord<RsaPrivateKeyRecord>(&secretKey->engineData);
    return ERR_NO_MEMORY;
  }
  const RsaKeyRequest request{static_cast<uint32_t>(bits), 1};
  int rc = RsaGenerateKeys(static_cast<RsaPublicKeyRecord*>(publicKey->engineData),
                           static_cast<RsaPrivateKeyRecord*>(secretKey->engineData), &request,
                           RsarefPool());
  if (rc != RSA_OK) {
    DeleteRecord<RsaPrivateKeyRecord>(&secretKey->engineData);
    DeleteRecord<RsaPublicKeyRecord>(&publicKey->engineData);
    return ERR_KEYGEN_FAILED;
  }
  return 0;
}
