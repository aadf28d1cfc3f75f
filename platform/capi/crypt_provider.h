// Inside the CryptoAPI layer: the objects behind the handles, the registers of open
// handles, the failure hook and the last-error slot.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>

#include "platform/capi/crypt_api.h"

using SharedEvpKey = std::shared_ptr<EVP_PKEY>;

// The key pairs of one container: what CryptSignHash and a container's private keys
// reach by key spec.
struct KeyContainer {
  std::string name;  // empty for the keys of a verify context
  SharedEvpKey exchangeKey;
  SharedEvpKey signatureKey;
};

struct CryptProviderContext {
  DWORD providerType = 0;
  DWORD flags = 0;
  bool verifyOnly = true;
  std::string container;
  std::shared_ptr<KeyContainer> keys;
};

struct CryptKeyObject {
  HCRYPTPROV provider = nullptr;
  ALG_ID algorithm = 0;
  SharedEvpKey key;
  bool hasPrivate = false;
  bool exportable = false;  // CRYPT_EXPORTABLE: the private key may leave as a blob
  DWORD bits = 0;  // the blob's bit length; signatures and ciphertexts are bits/8 bytes
};

struct CryptHashObject {
  HCRYPTPROV provider = nullptr;
  ALG_ID algorithm = 0;
  BYTE value[kMd5HashLength] = {};
};

// Registers of the handles handed out and not yet released, so that a stale or
// made-up handle is refused instead of being followed.
void RegisterProvider(HCRYPTPROV provider);
bool UnregisterProvider(HCRYPTPROV provider);
bool IsOpenProvider(HCRYPTPROV provider);
void RegisterKey(HCRYPTKEY key);
bool UnregisterKey(HCRYPTKEY key);
bool IsOpenKey(HCRYPTKEY key);
void RegisterHash(HCRYPTHASH hash);
bool UnregisterHash(HCRYPTHASH hash);
bool IsOpenHash(HCRYPTHASH hash);

// Records the outcome of a call and returns its BOOL.
BOOL CapiSucceed();
BOOL CapiFail(DWORD reason);

// True when the test hook wants `call` to fail.
bool CapiHookFails(CapiCall call);
