#include "signature/keys/handle_release.h"

#include <cstring>

void ReleaseFailedHandle(CryptoEngine* engine, KeyHandle* key) {
  if (!key) return;
  if (engine) {
    auto slot = key->kind == KeyKindSecret   ? engine->FreeSecretKey
                : key->kind == KeyKindPublic ? engine->FreePublicKey
                                             : nullptr;
    if (slot) (void)slot(engine, key);
  }
  ZeroHandle(key);
}

void ZeroHandle(KeyHandle* key) {
  if (key) std::memset(key, 0, sizeof(*key));
}
