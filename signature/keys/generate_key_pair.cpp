#include <cstring>

#include "signature/frame/radix64.h"
#include "signature/keys/handle_release.h"
#include "signature/keys/key_document.h"
#include "signature/keys/key_file_io.h"
#include "signature/keys/key_operations.h"

namespace {

void Prefill(KeyHandle* key, int engine, int16_t kind, uint32_t serial, const char* userId) {
  key->engine = static_cast<int16_t>(engine);
  key->kind = kind;
  key->serial = serial;
  std::memset(key->userId, 0, sizeof(key->userId));
  std::memcpy(key->userId, userId, strnlen(userId, kDocumentUserIdLength));
}

// After the entry checks: fill both handles and have the engine create the pair.
int CreatePair(CryptoEngine* record, int engine, uint32_t serial, const char* userId,
               KeyHandle* secretKey, KeyHandle* publicKey, int bits) {
  Prefill(secretKey, engine, KeyKindSecret, serial, userId);
  Prefill(publicKey, engine, KeyKindPublic, serial, userId);
  int rc = record->CreateKeyPair(record, secretKey, publicKey, bits);
  if (rc != 0) {
    ReleaseFailedHandle(record, secretKey);
    ReleaseFailedHandle(record, publicKey);
  }
  return rc;
}

}  // namespace

int GenerateKeyPair(int engine, uint32_t serial, const char* userId, KeyHandle* secretKey,
                    KeyHandle* publicKey, int bits) {
  ZeroHandle(secretKey);
  ZeroHandle(publicKey);
  CryptoEngine* record = nullptr;
  int rc = ResolveEngineSlot(engine, &CryptoEngine::CreateKeyPair, &record);
  if (rc < 0) return rc;
  if (!userId || !secretKey || !publicKey) return ERR_BAD_ARGUMENT;
  return CreatePair(record, engine, serial, userId, secretKey, publicKey, bits);
}

int GenerateKeyPairFromCard(int engine, const char* card, int length, KeyHandle* secretKey,
                            KeyHandle* publicKey, int bits) {
  ZeroHandle(secretKey);
  ZeroHandle(publicKey);
  CryptoEngine* record = nullptr;
  int rc = ResolveEngineSlot(engine, &CryptoEngine::CreateKeyPair, &record);
  if (rc < 0) return rc;
  if (!card || !secretKey || !publicKey) return ERR_BAD_ARGUMENT;
  uint32_t serial = 0;
  char userId[kDocumentUserIdLength + 1] = {};
  rc = ParseKeyParams(card, length, &serial, userId);
  if (rc < 0) return rc;
  return CreatePair(record, engine, serial, userId, secretKey, publicKey, bits);
}

int GenerateKeyPairFromCardFile(int engine, const char* path, KeyHandle* secretKey,
                                KeyHandle* publicKey, int bits) {
  ZeroHandle(secretKey);
  ZeroHandle(publicKey);
  OwnedBuffer card;
  int count = ReadKeyFileWindow(path, kKeyCardFileWindow, card);
  if (count < 0) return count;
  if (count == 0) return ERR_FILE_READ;
  return GenerateKeyPairFromCard(engine, reinterpret_cast<const char*>(card.data()), count,
                                 secretKey, publicKey, bits);
}
