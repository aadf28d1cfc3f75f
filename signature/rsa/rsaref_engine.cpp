#include <openssl/crypto.h>

#include "signature/rsa/rsaref_slots.h"

namespace {

// The engine's one pool, for the life of the engine.
RandomPool g_pool;

int NotSupportedMaterial(CryptoEngine*, const KeyMaterial*) { return ERR_NOT_SUPPORTED; }

}  // namespace

RandomPool* RsarefPool() { return &g_pool; }

void SeedPool(RandomPool* pool, const uint8_t* block, int length) {
  RandomPoolInit(pool);
  if (length <= 0) return;
  uint32_t needed = 0;
  for (RandomPoolNeeded(&needed, pool); needed > 0; RandomPoolNeeded(&needed, pool))
    RandomPoolMix(pool, block, length);
}

void InitRsarefEngine(CryptoEngine* record) {
  record->ready = 1;
  record->Control = RsarefControl;
  record->LoadSecretKey = RsarefLoadSecretKey;
  record->FreeSecretKey = RsarefFreeSecretKey;
  record->LoadPublicKey = RsarefLoadPublicKey;
  record->FreePublicKey = RsarefFreePublicKey;
  record->SignDigestInfo = RsarefSignDigestInfo;
  record->VerifyDigestInfo = RsarefVerifyDigestInfo;
  record->ExportSecretMaterial = RsarefExportSecretMaterial;
  record->ExportPublicMaterial = RsarefExportPublicMaterial;
  record->StoreSecretKey = NotSupportedMaterial;
  record->StorePublicKey = NotSupportedMaterial;
  record->CreateKeyPair = RsarefCreateKeyPair;
  record->RandomBytes = RsarefRandomBytes;
  record->PublicEncrypt = RsarefPublicEncrypt;
  record->PrivateDecrypt = RsarefPrivateDecrypt;

  RandomPoolClear(&g_pool);
  uint8_t block[16] = {};
  GatherSeedBlock(block);
  SeedPool(&g_pool, block, sizeof(block));
  OPENSSL_cleanse(block, sizeof(block));
}

void DoneRsarefEngine(CryptoEngine* record) {
  ResetEngineRecord(record);
  RsarefClearPool(&g_pool);
}

void RsarefClearPool(RandomPool* pool) {
  if (pool) RandomPoolClear(pool);
}

void SeedRsarefPoolForTesting(const uint8_t* seed, int length) { SeedPool(&g_pool, seed, length); }

int RsarefControl(CryptoEngine*, int command, va_list args) {
  if (command != CmdGetKeyBits) return ERR_NOT_SUPPORTED;
  KeyHandle* key = va_arg(args, KeyHandle*);
  // Another engine's key object is not one of our records.
  if (!key || !key->engineData || key->engine != RsarefEngine) return ERR_NOT_SUPPORTED;
  // Both record kinds start with the modulus size in bits.
  return static_cast<int>(*static_cast<const uint32_t*>(key->engineData));
}

int RsarefRandomBytes(CryptoEngine*, uint8_t* buffer, int count) {
  if (!buffer || count <= 0) return 0;
  return RandomPoolRead(buffer, count, &g_pool) == RSA_OK ? count : 0;
}
