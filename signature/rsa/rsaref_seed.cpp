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

void GatherSeedBlock(uint8_t block[16]) {
  HCRYPTPROV provider = nullptr;
  bool filled = false;
  if (CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
    filled = CryptGenRandom(provider, 16, block) != 0;
    CryptReleaseContext(provider, 0);
  }
  if (!filled) FallbackSeedBlock(block);
}
