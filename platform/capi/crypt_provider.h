// Inside the CryptoAPI layer: the provider context behind an HCRYPTPROV, the register
// of open contexts, the failure hook and the last-error slot.
#pragma once

#include <string>

#include "platform/capi/crypt_api.h"

struct CryptProviderContext {
  DWORD providerType = 0;
  DWORD flags = 0;
  bool verifyOnly = true;
  std::string container;
};

// Whether `provider` is a context opened by CryptAcquireContextA and not yet released.
bool IsOpenProvider(HCRYPTPROV provider);

// Records the outcome of a call and returns its BOOL.
BOOL CapiSucceed();
BOOL CapiFail(DWORD reason);

// True when the test hook wants `call` to fail.
bool CapiHookFails(CapiCall call);
