#include <cstring>

#include "platform/capi/rsa_evp.h"

namespace {

// The DER prefix of an MD5 DigestInfo (PKCS#1 v1.5), which CryptoAPI puts in front of
// the hash value it signs.
constexpr BYTE kMd5DigestInfoPrefix[] = {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                         0x86, 0xF7, 0x0D, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
constexpr size_t kDigestInfoLength = sizeof(kMd5DigestInfoPrefix) + kMd5HashLength;

void BuildDigestInfo(const CryptHashObject* hash, BYTE* out) {
  std::memcpy(out, kMd5DigestInfoPrefix, sizeof(kMd5DigestInfoPrefix));
  std::memcpy(out + sizeof(kMd5DigestInfoPrefix), hash->value, kMd5HashLength);
}

}  // namespace

BOOL CryptSignHashA(HCRYPTHASH hash, DWORD keySpec, LPCSTR description, DWORD flags, BYTE* signature,
                    DWORD* signatureLength) {
  (void)description;  // Windows ignores it too
  if (CapiHookFails(CapiCall::SignHash)) return CapiFail(NTE_FAIL);
  if (!IsOpenHash(hash)) return CapiFail(NTE_BAD_HASH);
  if (!signatureLength) return CapiFail(ERROR_INVALID_PARAMETER);
  if (flags != 0) return CapiFail(NTE_BAD_FLAGS);
  if (!IsOpenProvider(hash->provider)) return CapiFail(NTE_BAD_UID);
  if (keySpec != AT_KEYEXCHANGE && keySpec != AT_SIGNATURE) return CapiFail(NTE_BAD_KEY);
  const KeyContainer& keys = *hash->provider->keys;
  EVP_PKEY* key = (keySpec == AT_KEYEXCHANGE ? keys.exchangeKey : keys.signatureKey).get();
  if (!key) return CapiFail(NTE_NO_KEY);

  const size_t k = static_cast<size_t>(EVP_PKEY_get_size(key));
  if (!signature) {
    *signatureLength = static_cast<DWORD>(k);
    return CapiSucceed();
  }
  if (*signatureLength < k) {
    *signatureLength = static_cast<DWORD>(k);
    return CapiFail(ERROR_MORE_DATA);
  }
  BYTE digestInfo[kDigestInfoLength];
  BuildDigestInfo(hash, digestInfo);
  if (RunRsaOperation(RsaOperation::SignType1, key, digestInfo, sizeof(digestInfo), signature, k) !=
      static_cast<long>(k))
    return CapiFail(NTE_FAIL);
  ReverseBytes(signature, k);
  *signatureLength = static_cast<DWORD>(k);
  return CapiSucceed();
}

BOOL CryptVerifySignatureA(HCRYPTHASH hash, const BYTE* signature, DWORD signatureLength,
                           HCRYPTKEY key, LPCSTR description, DWORD flags) {
  (void)description;
  if (CapiHookFails(CapiCall::VerifySignature)) return CapiFail(NTE_FAIL);
  if (!IsOpenHash(hash)) return CapiFail(NTE_BAD_HASH);
  if (!IsOpenKey(key)) return CapiFail(NTE_BAD_KEY);
  if (!signature) return CapiFail(ERROR_INVALID_PARAMETER);
  if (flags != 0) return CapiFail(NTE_BAD_FLAGS);
  // The signature is the modulus length exactly, as CryptSignHash wrote it; a shorter
  // one (its high-order zero bytes dropped) is refused.
  const size_t k = key->bits / 8;
  if (signatureLength != k) return CapiFail(NTE_BAD_SIGNATURE);

  WipedBytes bigEndian(k), recovered(k);
  std::memcpy(bigEndian.data(), signature, k);
  ReverseBytes(bigEndian.data(), k);
  BYTE expected[kDigestInfoLength];
  BuildDigestInfo(hash, expected);
  const long length = RunRsaOperation(RsaOperation::RecoverType1, key->key.get(), bigEndian.data(), k,
                                      recovered.data(), k);
  if (length != static_cast<long>(kDigestInfoLength) ||
      std::memcmp(recovered.data(), expected, kDigestInfoLength) != 0)
    return CapiFail(NTE_BAD_SIGNATURE);
  return CapiSucceed();
}
