#include <atomic>

#include "platform/capi/crypt_provider.h"

namespace {

thread_local DWORD t_lastError = CRYPT_OK;
std::atomic<CapiFailureHook> g_hook{nullptr};

}  // namespace

DWORD CryptLastError() { return t_lastError; }

BOOL CapiSucceed() {
  t_lastError = CRYPT_OK;
  return 1;
}

BOOL CapiFail(DWORD reason) {
  t_lastError = reason;
  return 0;
}

bool CapiHookFails(CapiCall call) {
  CapiFailureHook hook = g_hook.load();
  return hook && hook(call);
}

CapiFailureHook SetCapiFailureHookForTesting(CapiFailureHook hook) { return g_hook.exchange(hook); }
