#include <sys/random.h>

#include <cerrno>

#include "platform/capi/crypt_provider.h"

BOOL CryptGenRandom(HCRYPTPROV provider, DWORD length, BYTE* buffer) {
  if (CapiHookFails(CapiCall::GenRandom)) return CapiFail(NTE_FAIL);
  if (!IsOpenProvider(provider)) return CapiFail(NTE_BAD_UID);
  if (length == 0) return CapiSucceed();
  if (!buffer) return CapiFail(ERROR_INVALID_PARAMETER);

  // getrandom hands out at most 32 MiB per call and may be interrupted; keep asking
  // until the whole buffer is filled.
  DWORD filled = 0;
  while (filled < length) {
    ssize_t got = getrandom(buffer + filled, length - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return CapiFail(NTE_FAIL);
    }
    filled += static_cast<DWORD>(got);
  }
  return CapiSucceed();
}
