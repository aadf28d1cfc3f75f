// Engine 3 (CapiEngine): RSA through CryptoAPI with the default PROV_RSA_FULL provider.
// A key decoded from a key document goes into a temporary key container of its own
// for signing, verifying, encrypting and decrypting; the engine cannot generate,
// export or store keys.
#pragma once

#include <cstdint>

#include "platform/capi/crypt_api.h"
#include "signature/frame/library.h"

// The engine data of a KeyHandle: the key's container and its imported key.
struct CapiKeyRecord {
  HCRYPTPROV provider;
  HCRYPTKEY key;
  int32_t modulusLength;    // k, in bytes
  char containerName[34];   // "quilo-<serial>-<counter><thread>", terminated
};

void InitCapiEngine(CryptoEngine* record);
void DoneCapiEngine(CryptoEngine* record);

// `count` bytes from the system generator through a verify-only context: `count` on
// success, 0 on any failure (and for a count of 0 or less). The application writes
// "random.bin" with it.
[[nodiscard]] int CapiRandomBytes(uint8_t* buffer, int count);
