#include <mutex>
#include <new>
#include <set>

#include "platform/capi/crypt_provider.h"

namespace {

// Every context handed out and not yet released, so that a stale or made-up handle is
// refused instead of being followed.
std::mutex g_mutex;
std::set<const CryptProviderContext*>& OpenContexts() {
  static std::set<const CryptProviderContext*> contexts;
  return contexts;
}

constexpr DWORD kVerifyFlags = CRYPT_VERIFYCONTEXT | CRYPT_SILENT;

}  // namespace

bool IsOpenProvider(HCRYPTPROV provider) {
  std::lock_guard lock(g_mutex);
  return provider && OpenContexts().count(provider) != 0;
}

BOOL CryptAcquireContextA(HCRYPTPROV* provider, LPCSTR container, LPCSTR providerName,
                          DWORD providerType, DWORD flags) {
  if (!provider) return CapiFail(ERROR_INVALID_PARAMETER);
  *provider = nullptr;
  if (CapiHookFails(CapiCall::AcquireContext)) return CapiFail(NTE_FAIL);
  if (providerType != PROV_RSA_FULL) return CapiFail(NTE_BAD_PROV_TYPE);
  if (providerName && *providerName) return CapiFail(NTE_BAD_KEYSET);
  // Key containers are not kept yet: a verify context, which holds no keys, is all
  // this layer opens.
  if ((flags & CRYPT_VERIFYCONTEXT) != CRYPT_VERIFYCONTEXT || (flags & ~kVerifyFlags) != 0)
    return CapiFail(NTE_BAD_FLAGS);
  if (container && *container) return CapiFail(NTE_BAD_FLAGS);

  auto* context = new (std::nothrow) CryptProviderContext;
  if (!context) return CapiFail(NTE_NO_MEMORY);
  context->providerType = providerType;
  context->flags = flags;
  context->verifyOnly = true;
  {
    std::lock_guard lock(g_mutex);
    OpenContexts().insert(context);
  }
  *provider = context;
  return CapiSucceed();
}

BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags) {
  if (CapiHookFails(CapiCall::ReleaseContext)) return CapiFail(NTE_FAIL);
  if (flags != 0) return CapiFail(NTE_BAD_FLAGS);
  {
    std::lock_guard lock(g_mutex);
    if (!provider || OpenContexts().erase(provider) == 0) return CapiFail(NTE_BAD_UID);
  }
  delete provider;
  return CapiSucceed();
}
