#include <cstring>

#include "platform/capi/rsa_evp.h"

BOOL CryptEncrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data,
                  DWORD* dataLength, DWORD bufferLength) {
  (void)final;  // an RSA block is always the whole message
  if (CapiHookFails(CapiCall::Encrypt)) return CapiFail(NTE_FAIL);
  if (!IsOpenKey(key)) return CapiFail(NTE_BAD_KEY);
  if (!dataLength) return CapiFail(ERROR_INVALID_PARAMETER);
  // No hashing alongside and no OAEP: PKCS#1 v1.5 blocks only.
  if (hash) return CapiFail(NTE_BAD_HASH);
  if (flags != 0) return CapiFail(NTE_BAD_FLAGS);
  const size_t k = key->bits / 8;
  if (*dataLength > k - 11) return CapiFail(NTE_BAD_LEN);
  if (!data) {
    *dataLength = static_cast<DWORD>(k);
    return CapiSucceed();
  }
  if (bufferLength < k) {
    *dataLength = static_cast<DWORD>(k);
    return CapiFail(ERROR_MORE_DATA);
  }
  WipedBytes cipher(k);
  if (RunRsaOperation(RsaOperation::EncryptType2, key->key.get(), data, *dataLength, cipher.data(), k) !=
      static_cast<long>(k))
    return CapiFail(NTE_FAIL);
  ReverseBytes(cipher.data(), k);
  std::memcpy(data, cipher.data(), k);
  *dataLength = static_cast<DWORD>(k);
  return CapiSucceed();
}

BOOL CryptDecrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data,
                  DWORD* dataLength) {
  (void)final;
  if (CapiHookFails(CapiCall::Decrypt)) return CapiFail(NTE_FAIL);
  if (!IsOpenKey(key)) return CapiFail(NTE_BAD_KEY);
  if (!data || !dataLength) return CapiFail(ERROR_INVALID_PARAMETER);
  if (hash) return CapiFail(NTE_BAD_HASH);
  if (flags != 0) return CapiFail(NTE_BAD_FLAGS);
  if (!key->hasPrivate) return CapiFail(NTE_NO_KEY);
  // The ciphertext is the modulus length exactly, little-endian.
  const size_t k = key->bits / 8;
  if (*dataLength != k) return CapiFail(NTE_BAD_DATA);

  WipedBytes cipher(k), plain(k);
  std::memcpy(cipher.data(), data, k);
  ReverseBytes(cipher.data(), k);
  const long length =
      RunRsaOperation(RsaOperation::DecryptType2, key->key.get(), cipher.data(), k, plain.data(), k);
  if (length < 0) return CapiFail(NTE_BAD_DATA);
  std::memcpy(data, plain.data(), static_cast<size_t>(length));
  *dataLength = static_cast<DWORD>(length);
  return CapiSucceed();
}
