#include <new>

#include "platform/capi/key_containers.h"

namespace {

constexpr DWORD kVerifyFlags = CRYPT_VERIFYCONTEXT | CRYPT_SILENT;
constexpr DWORD kContainerFlags = CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET | CRYPT_SILENT;

bool HasName(LPCSTR text) { return text && *text; }

// Opens a context over `keys` and hands it out.
BOOL OpenContext(HCRYPTPROV* provider, DWORD providerType, DWORD flags,
                 std::shared_ptr<KeyContainer> keys) {
  auto* context = new (std::nothrow) CryptProviderContext;
  if (!context) return CapiFail(NTE_NO_MEMORY);
  context->providerType = providerType;
  context->flags = flags;
  context->verifyOnly = (flags & CRYPT_VERIFYCONTEXT) == CRYPT_VERIFYCONTEXT;
  context->container = keys->name;
  context->keys = std::move(keys);
  RegisterProvider(context);
  *provider = context;
  return CapiSucceed();
}

}  // namespace

BOOL CryptAcquireContextA(HCRYPTPROV* provider, LPCSTR container, LPCSTR providerName,
                          DWORD providerType, DWORD flags) {
  if (!provider) return CapiFail(ERROR_INVALID_PARAMETER);
  *provider = nullptr;
  if (CapiHookFails(CapiCall::AcquireContext)) return CapiFail(NTE_FAIL);
  if (providerType != PROV_RSA_FULL) return CapiFail(NTE_BAD_PROV_TYPE);
  if (HasName(providerName)) return CapiFail(NTE_BAD_KEYSET);

  if ((flags & CRYPT_VERIFYCONTEXT) == CRYPT_VERIFYCONTEXT) {
    // A verify context names no container and creates or deletes none.
    if ((flags & ~kVerifyFlags) != 0 || HasName(container)) return CapiFail(NTE_BAD_FLAGS);
    return OpenContext(provider, providerType, flags, std::make_shared<KeyContainer>());
  }

  if ((flags & ~kContainerFlags) != 0) return CapiFail(NTE_BAD_FLAGS);
  const DWORD action = flags & (CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET);
  // The user's default container (no name) is not kept here: every caller names its
  // container, and a request without one is refused as the verify-only layer did.
  if (!HasName(container)) return CapiFail(NTE_BAD_FLAGS);
  const std::string name(container);
  if (action == CRYPT_DELETEKEYSET)
    return DeleteKeyContainer(name) ? CapiSucceed() : CapiFail(NTE_BAD_KEYSET);
  if (action == CRYPT_NEWKEYSET) {
    std::shared_ptr<KeyContainer> created = CreateKeyContainer(name);
    if (!created) return CapiFail(NTE_EXISTS);
    return OpenContext(provider, providerType, flags, std::move(created));
  }
  if (action != 0) return CapiFail(NTE_BAD_FLAGS);
  std::shared_ptr<KeyContainer> existing = FindKeyContainer(name);
  if (!existing) return CapiFail(NTE_BAD_KEYSET);
  return OpenContext(provider, providerType, flags, std::move(existing));
}

BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags) {
  if (CapiHookFails(CapiCall::ReleaseContext)) return CapiFail(NTE_FAIL);
  if (flags != 0) return CapiFail(NTE_BAD_FLAGS);
  if (!UnregisterProvider(provider)) return CapiFail(NTE_BAD_UID);
  delete provider;
  return CapiSucceed();
}
