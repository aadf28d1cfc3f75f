#include <openssl/evp.h>

#include <cstring>
#include <new>

#include "platform/capi/crypt_provider.h"

BOOL CryptCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags,
                     HCRYPTHASH* hash) {
  if (hash) *hash = nullptr;
  if (CapiHookFails(CapiCall::CreateHash)) return CapiFail(NTE_FAIL);
  if (!IsOpenProvider(provider)) return CapiFail(NTE_BAD_UID);
  if (!hash) return CapiFail(ERROR_INVALID_PARAMETER);
  // MD5 is the one hash served; it takes no key.
  if (algorithm != CALG_MD5) return CapiFail(NTE_BAD_ALGID);
  if (key) return CapiFail(NTE_BAD_KEY);
  if (flags != 0) return CapiFail(NTE_BAD_FLAGS);

  auto* object = new (std::nothrow) CryptHashObject;
  if (!object) return CapiFail(NTE_NO_MEMORY);
  object->provider = provider;
  object->algorithm = algorithm;
  // Until its value is set, the hash holds the digest of no data.
  unsigned int length = 0;
  if (!EVP_Digest(nullptr, 0, object->value, &length, EVP_md5(), nullptr) ||
      length != kMd5HashLength) {
    delete object;
    return CapiFail(NTE_FAIL);
  }
  RegisterHash(object);
  *hash = object;
  return CapiSucceed();
}

BOOL CryptSetHashParam(HCRYPTHASH hash, DWORD parameter, const BYTE* data, DWORD flags) {
  if (CapiHookFails(CapiCall::SetHashParam)) return CapiFail(NTE_FAIL);
  if (!IsOpenHash(hash)) return CapiFail(NTE_BAD_HASH);
  if (flags != 0) return CapiFail(NTE_BAD_FLAGS);
  if (parameter != HP_HASHVAL) return CapiFail(NTE_BAD_TYPE);
  if (!data) return CapiFail(ERROR_INVALID_PARAMETER);
  std::memcpy(hash->value, data, kMd5HashLength);
  return CapiSucceed();
}

BOOL CryptDestroyHash(HCRYPTHASH hash) {
  if (CapiHookFails(CapiCall::DestroyHash)) return CapiFail(NTE_FAIL);
  if (!UnregisterHash(hash)) return CapiFail(NTE_BAD_HASH);
  delete hash;
  return CapiSucceed();
}
