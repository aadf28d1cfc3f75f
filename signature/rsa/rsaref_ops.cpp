#include <openssl/crypto.h>

#include <cstring>

#include "signature/rsa/rsaref_slots.h"

namespace {

struct Scratch {
  uint8_t bytes[RSA_MAX_LEN];
  ~Scratch() { OPENSSL_cleanse(bytes, sizeof(bytes)); }
};

// Signatures and ciphertexts arrive right-aligned in wider buffers; the number is the
// same without its leading zero bytes.
void SkipLeadingZeros(const uint8_t*& bytes, int& length) {
  while (length > 0 && *bytes == 0) {
    ++bytes;
    --length;
  }
}

// The k-byte result right-aligned in out, the bytes before it zeroed.
void PlaceRightAligned(uint8_t* out, int outSize, const uint8_t* result, int k) {
  std::memset(out, 0, static_cast<size_t>(outSize - k));
  std::memcpy(out + (outSize - k), result, static_cast<size_t>(k));
}

}  // namespace

int RsarefSignDigestInfo(CryptoEngine*, const uint8_t* digestInfo, int digestInfoLength,
                         uint8_t* out, int outSize, KeyHandle* key) {
  const RsaPrivateKeyRecord* record = SecretRecord(key);
  if (!record) return ERR_BAD_KEY;
  if (!out || (!digestInfo && digestInfoLength > 0)) return ERR_BAD_ARGUMENT;
  const int k = RsaModulusBytes(record->bits);
  if (outSize < k) return ERR_BAD_LENGTH;
  Scratch signature;
  int length = 0;
  if (RsaPadSign(signature.bytes, &length, digestInfo, digestInfoLength, record) != RSA_OK ||
      length != k)
    return ERR_SIGN_FAILED;
  PlaceRightAligned(out, outSize, signature.bytes, k);
  return 0;
}

int RsarefVerifyDigestInfo(CryptoEngine*, const uint8_t* signature, int signatureLength,
                           const uint8_t* digestInfo, int digestInfoLength, KeyHandle* key) {
  const RsaPublicKeyRecord* record = PublicRecord(key);
  if (!record) return ERR_BAD_KEY;
  if ((!signature && signatureLength > 0) || (!digestInfo && digestInfoLength > 0))
    return ERR_BAD_ARGUMENT;
  const int k = RsaModulusBytes(record->bits);
  if (k <= 0) return ERR_NO_MEMORY;
  SkipLeadingZeros(signature, signatureLength);
  SkipLeadingZeros(digestInfo, digestInfoLength);
  Scratch data;
  int length = 0;
  if (RsaVerifyUnpad(data.bytes, &length, signature, signatureLength, record) != RSA_OK)
    return ERR_BAD_SIGNATURE;
  if (length != digestInfoLength || CompareBytes(data.bytes, digestInfo, length) != 0)
    return ERR_BAD_SIGNATURE;
  return 0;
}

int RsarefPublicEncrypt(CryptoEngine*, const uint8_t* in, int inLength, uint8_t* out, int outSize,
                        KeyHandle* key) {
  const RsaPublicKeyRecord* record = PublicRecord(key);
  if (!record) return ERR_BAD_KEY;
  if (!out || (!in && inLength > 0)) return ERR_BAD_ARGUMENT;
  const int k = RsaModulusBytes(record->bits);
  if (inLength < 0 || inLength > k - 11 || outSize < k) return ERR_BAD_LENGTH;
  Scratch cipher;
  int length = 0;
  if (RsaPadEncrypt(cipher.bytes, &length, in, inLength, record, RsarefPool()) != RSA_OK ||
      length != k)
    return ERR_ENCRYPT_FAILED;
  PlaceRightAligned(out, outSize, cipher.bytes, k);
  return 0;
}

int RsarefPrivateDecrypt(CryptoEngine*, const uint8_t* in, int inLength, uint8_t* out, int outSize,
                         KeyHandle* key) {
  const RsaPrivateKeyRecord* record = SecretRecord(key);
  if (!record) return ERR_BAD_KEY;
  if (!out || (!in && inLength > 0)) return ERR_BAD_ARGUMENT;
  SkipLeadingZeros(in, inLength);
  Scratch plain;
  int length = 0;
  if (RsaDecryptUnpad(plain.bytes, &length, in, inLength, record) != RSA_OK || length <= 0)
    return ERR_DECRYPT_FAILED;
  // The plaintext goes out only when it fits the caller's buffer.
  if (length > outSize) return ERR_BAD_LENGTH;
  std::memcpy(out, plain.bytes, static_cast<size_t>(length));
  return length;
}
