#include <openssl/rsa.h>

#include <new>

#include "platform/capi/key_blob.h"

namespace {

constexpr DWORD kDefaultGenBits = 1024;
constexpr DWORD kMinGenBits = 512;  // OpenSSL makes no smaller RSA key
constexpr DWORD kMaxGenBits = 16384;

// Hands out a key object over `evp`. A private key becomes the container's key pair of
// its kind, where CryptSignHash finds it by key spec.
BOOL AdoptKey(HCRYPTPROV provider, SharedEvpKey evp, bool hasPrivate, ALG_ID algorithm, DWORD bits,
              bool exportable, HCRYPTKEY* key) {
  auto* object = new (std::nothrow) CryptKeyObject;
  if (!object) return CapiFail(NTE_NO_MEMORY);
  object->provider = provider;
  object->algorithm = algorithm;
  object->key = evp;
  object->hasPrivate = hasPrivate;
  object->exportable = exportable;
  object->bits = bits;
  if (hasPrivate) {
    if (algorithm == CALG_RSA_KEYX)
      provider->keys->exchangeKey = std::move(evp);
    else
      provider->keys->signatureKey = std::move(evp);
  }
  RegisterKey(object);
  *key = object;
  return CapiSucceed();
}

}  // namespace

BOOL CryptImportKey(HCRYPTPROV provider, const BYTE* data, DWORD dataLength, HCRYPTKEY wrappingKey,
                    DWORD flags, HCRYPTKEY* key) {
  if (key) *key = nullptr;
  if (CapiHookFails(CapiCall::ImportKey)) return CapiFail(NTE_FAIL);
  if (!IsOpenProvider(provider)) return CapiFail(NTE_BAD_UID);
  if (!key || !data) return CapiFail(ERROR_INVALID_PARAMETER);
  // Blobs arrive in the clear: no wrapping key, and no option but exportability.
  if (wrappingKey) return CapiFail(NTE_BAD_KEY);
  if ((flags & ~CRYPT_EXPORTABLE) != 0) return CapiFail(NTE_BAD_FLAGS);

  ParsedKeyBlob parsed = ParseRsaKeyBlob(data, dataLength);
  if (!parsed.key) return CapiFail(parsed.reason);
  return AdoptKey(provider, std::move(parsed.key), parsed.hasPrivate, parsed.algorithm, parsed.bits,
                  (flags & CRYPT_EXPORTABLE) != 0, key);
}

BOOL CryptGenKey(HCRYPTPROV provider, ALG_ID algorithm, DWORD flags, HCRYPTKEY* key) {
  if (key) *key = nullptr;
  if (CapiHookFails(CapiCall::GenKey)) return CapiFail(NTE_FAIL);
  if (!IsOpenProvider(provider)) return CapiFail(NTE_BAD_UID);
  if (!key) return CapiFail(ERROR_INVALID_PARAMETER);
  if (algorithm != CALG_RSA_KEYX && algorithm != CALG_RSA_SIGN) return CapiFail(NTE_BAD_ALGID);
  if ((flags & 0xFFFF & ~CRYPT_EXPORTABLE) != 0) return CapiFail(NTE_BAD_FLAGS);
  DWORD bits = flags >> 16;
  if (bits == 0) bits = kDefaultGenBits;
  // A multiple of 16 gives primes of exactly bits/16 bytes, the room a PRIVATEKEYBLOB
  // has for them.
  if (bits < kMinGenBits || bits > kMaxGenBits || bits % 16 != 0)
    return CapiFail(ERROR_INVALID_PARAMETER);

  SharedEvpKey generated(EVP_RSA_gen(bits), EVP_PKEY_free);
  if (!generated) return CapiFail(NTE_FAIL);
  return AdoptKey(provider, std::move(generated), true, algorithm, bits,
                  (flags & CRYPT_EXPORTABLE) != 0, key);
}

BOOL CryptExportKey(HCRYPTKEY key, HCRYPTKEY wrappingKey, DWORD blobType, DWORD flags, BYTE* data,
                    DWORD* dataLength) {
  if (CapiHookFails(CapiCall::ExportKey)) return CapiFail(NTE_FAIL);
  if (!IsOpenKey(key)) return CapiFail(NTE_BAD_KEY);
  if (!dataLength) return CapiFail(ERROR_INVALID_PARAMETER);
  if (!IsOpenProvider(key->provider)) return CapiFail(NTE_BAD_UID);
  // Blobs leave in the clear, as they are imported.
  if (wrappingKey) return CapiFail(NTE_BAD_KEY);
  if (flags != 0) return CapiFail(NTE_BAD_FLAGS);
  if (blobType != PUBLICKEYBLOB && blobType != PRIVATEKEYBLOB) return CapiFail(NTE_BAD_TYPE);
  if (blobType == PRIVATEKEYBLOB && key->hasPrivate && !key->exportable)
    return CapiFail(NTE_BAD_KEY_STATE);
  const DWORD reason = WriteRsaKeyBlob(*key, static_cast<BYTE>(blobType), data, dataLength);
  return reason == CRYPT_OK ? CapiSucceed() : CapiFail(reason);
}

BOOL CryptDestroyKey(HCRYPTKEY key) {
  if (CapiHookFails(CapiCall::DestroyKey)) return CapiFail(NTE_FAIL);
  if (!UnregisterKey(key)) return CapiFail(ERROR_INVALID_PARAMETER);
  delete key;
  return CapiSucceed();
}
