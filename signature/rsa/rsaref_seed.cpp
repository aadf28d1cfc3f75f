#include <openssl/crypto.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "platform/capi/crypt_api.h"
#include "signature/rsa/rsaref_slots.h"

namespace {

// Without the system generator the block still differs from run to run and between
// processes started in the same second.
void FallbackSeedBlock(uint8_t block[16]) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t nanoseconds = static_cast<uint64_t>(now.tv_sec) * 1000000000u +
                         static_cast<uint64_t>(now.tv_nsec);
  uint32_t pid = static_cast<uint32_t>(getpid());
  uintptr_t address = reinterpret_cast<uintptr_t>(&now);
  uint32_t addressBits = static_cast<uint32_t>(address) ^ static_cast<uint32_t>(address >> 32);
  std::memcpy(block, &nanoseconds, 8);
  std::memcpy(block + 8, &pid, 4);
  std::memcpy(block + 12, &addressBits, 4);
}

}  // namespace

int RsarefSystemRandomBytes(uint8_t* buffer, int count) {
  if (!buffer || count <= 0) return 0;
  HCRYPTPROV provider = nullptr;
  if (!CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return 0;
  const bool filled = CryptGenRandom(provider, static_cast<DWORD>(count), buffer) != 0;
  CryptReleaseContext(provider, 0);
  return filled ? count : 0;
}

void GatherSeedBlock(uint8_t block[16]) {
  if (RsarefSystemRandomBytes(block, 16) != 16) FallbackSeedBlock(block);
}
