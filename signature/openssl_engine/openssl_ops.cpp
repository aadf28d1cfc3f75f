#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <cstring>

#include "signature/frame/secure_buffer.h"
#include "signature/openssl_engine/openssl_slots.h"

namespace {

void SkipLeadingZeros(const uint8_t*& bytes, int& length) {
  while (length > 0 && *bytes == 0) {
    ++bytes;
    --length;
  }
}

// A signature or ciphertext as the private or public operation takes it: k bytes, the
// number right-aligned. One whose first byte is zero arrives shorter (about one in 256)
// or in a wider buffer behind zero bytes; false when it is longer than the modulus.
bool ToModulusLength(const uint8_t* bytes, int length, int k, SecureBytes& out) {
  SkipLeadingZeros(bytes, length);
  if (length > k) return false;
  out = SecureBytes(static_cast<size_t>(k));
  if (length > 0) std::memcpy(out.data() + (k - length), bytes, static_cast<size_t>(length));
  return true;
}

}  // namespace

int OpensslSignDigestInfo(CryptoEngine*, const uint8_t* digestInfo, int digestInfoLength, uint8_t* out,
                          int outSize, KeyHandle* key) {
  RSA* rsa = RsaOfHandle(key, KeyKindSecret);
  if (!rsa) return ERR_BAD_KEY;
  if (!out || (!digestInfo && digestInfoLength > 0) || digestInfoLength < 0) return ERR_BAD_ARGUMENT;
  const int k = RSA_size(rsa);
  if (outSize < k) return ERR_BAD_LENGTH;
  std::memset(out, 0, static_cast<size_t>(outSize - k));
  if (RSA_private_encrypt(digestInfoLength, digestInfo, out + (outSize - k), rsa, RSA_PKCS1_PADDING) != k) {
    ERR_clear_error();
    std::memset(out, 0, static_cast<size_t>(outSize));
    return ERR_SIGN_FAILED;
  }
  return 0;
}

int OpensslVerifyDigestInfo(CryptoEngine*, const uint8_t* signature, int signatureLength,
                            const uint8_t* digestInfo, int digestInfoLength, KeyHandle* key) {
  RSA* rsa = RsaOfHandle(key, KeyKindPublic);
  if (!rsa) return ERR_BAD_KEY;
  if ((!signature && signatureLength > 0) || (!digestInfo && digestInfoLength > 0))
    return ERR_BAD_ARGUMENT;
  const int k = RSA_size(rsa);
  if (k <= 0) return ERR_NO_MEMORY;
  SkipLeadingZeros(digestInfo, digestInfoLength);
  SecureBytes padded, data(static_cast<size_t>(k));
  if (!ToModulusLength(signature, signatureLength, k, padded)) return ERR_BAD_SIGNATURE;
  const int length = RSA_public_decrypt(k, padded.data(), data.data(), rsa, RSA_PKCS1_PADDING);
  if (length < 0) {
    ERR_clear_error();
    return ERR_BAD_SIGNATURE;
  }
  if (length != digestInfoLength || std::memcmp(data.data(), digestInfo, static_cast<size_t>(length)) != 0)
    return ERR_BAD_SIGNATURE;
  return 0;
}

int OpensslPublicEncrypt(CryptoEngine*, const uint8_t* in, int inLength, uint8_t* out, int outSize,
                         KeyHandle* key) {
  RSA* rsa = RsaOfHandle(key, KeyKindPublic);
  if (!rsa) return ERR_BAD_KEY;
  if (!out || (!in && inLength > 0)) return ERR_BAD_ARGUMENT;
  const int k = RSA_size(rsa);
  if (outSize < k || inLength < 0 || inLength > k - 11) return ERR_BAD_LENGTH;
  std::memset(out, 0, static_cast<size_t>(outSize - k));
  if (RSA_public_encrypt(inLength, in, out + (outSize - k), rsa, RSA_PKCS1_PADDING) != k) {
    ERR_clear_error();
    return ERR_ENCRYPT_FAILED;
  }
  return 0;
}

int OpensslPrivateDecrypt(CryptoEngine*, const uint8_t* in, int inLength, uint8_t* out, int outSize,
                          KeyHandle* key) {
  RSA* rsa = RsaOfHandle(key, KeyKindSecret);
  if (!rsa) return ERR_BAD_KEY;
  if (!out || (!in && inLength > 0)) return ERR_BAD_ARGUMENT;
  const int k = RSA_size(rsa);
  SecureBytes padded, plain(static_cast<size_t>(k));
  if (!ToModulusLength(in, inLength, k, padded)) return ERR_DECRYPT_FAILED;
  const int length = RSA_private_decrypt(k, padded.data(), plain.data(), rsa, RSA_PKCS1_PADDING);
  if (length < 0) {
    ERR_clear_error();
    return ERR_DECRYPT_FAILED;
  }
  // The plaintext goes out only when it fits the caller's buffer.
  if (length > outSize) return ERR_BAD_LENGTH;
  std::memcpy(out, plain.data(), static_cast<size_t>(length));
  return length;
}

int OpensslRandomBytes(CryptoEngine*, uint8_t* buffer, int count) {
  if (!buffer || count <= 0) return 0;
  return RAND_bytes(buffer, count) == 1 ? count : 0;
}
