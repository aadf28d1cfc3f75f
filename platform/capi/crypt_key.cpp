#include <new>

#include "platform/capi/key_blob.h"

BOOL CryptImportKey(HCRYPTPROV provider, const BYTE* data, DWORD dataLength, HCRYPTKEY wrappingKey,
                    DWORD flags, HCRYPTKEY* key) {
  if (key) *key = nullptr;
  if (CapiHookFails(CapiCall::ImportKey)) return CapiFail(NTE_FAIL);
  if (!IsOpenProvider(provider)) return CapiFail(NTE_BAD_UID);
  if (!key || !data) return CapiFail(ERROR_INVALID_PARAMETER);
  // Blobs arrive in the clear: no wrapping key, no export or other options.
  if (wrappingKey) return CapiFail(NTE_BAD_KEY);
  if (flags != 0) return CapiFail(NTE_BAD_FLAGS);

  ParsedKeyBlob parsed = ParseRsaKeyBlob(data, dataLength);
  if (!parsed.key) return CapiFail(parsed.reason);

  auto* object = new (std::nothrow) CryptKeyObject;
  if (!object) return CapiFail(NTE_NO_MEMORY);
  object->provider = provider;
  object->algorithm = parsed.algorithm;
  object->key = parsed.key;
  object->hasPrivate = parsed.hasPrivate;
  object->bits = parsed.bits;
  // A private key becomes the container's key pair of its kind, where CryptSignHash
  // finds it by key spec.
  if (parsed.hasPrivate) {
    if (parsed.algorithm == CALG_RSA_KEYX)
      provider->keys->exchangeKey = parsed.key;
    else
      provider->keys->signatureKey = parsed.key;
  }
  RegisterKey(object);
  *key = object;
  return CapiSucceed();
}

BOOL CryptDestroyKey(HCRYPTKEY key) {
  if (CapiHookFails(CapiCall::DestroyKey)) return CapiFail(NTE_FAIL);
  if (!UnregisterKey(key)) return CapiFail(ERROR_INVALID_PARAMETER);
  delete key;
  return CapiSucceed();
}
