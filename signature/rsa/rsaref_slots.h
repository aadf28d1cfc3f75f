// Inside engine 0: its slots, its pool and the seeding of the pool.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "signature/frame/library.h"
#include "signature/rsa/rsa_core.h"
#include "signature/rsa/rsaref_engine.h"

RandomPool* RsarefPool();

// Fills a 16-byte seed block from the system generator through CryptoAPI; when that
// fails, from the clock in nanoseconds, the process id and an address.
void GatherSeedBlock(uint8_t block[16]);
// RandomPoolInit, then the block mixed in until the pool wants no more.
void SeedPool(RandomPool* pool, const uint8_t* block, int length);

// The key records behind engineData: checked for presence and handle kind.
RsaPrivateKeyRecord* SecretRecord(KeyHandle* key);
RsaPublicKeyRecord* PublicRecord(KeyHandle* key);

int RsarefControl(CryptoEngine* self, int command, va_list args);
int RsarefFreePublicKey(CryptoEngine* self, KeyHandle* key);
int RsarefLoadPublicKey(CryptoEngine* self, const KeyMaterial* material, KeyHandle* key);
int RsarefExportSecretMaterial(CryptoEngine* self, KeyMaterial* out, KeyHandle* key);
int RsarefExportPublicMaterial(CryptoEngine* self, KeyMaterial* out, KeyHandle* key);
int RsarefCreateKeyPair(CryptoEngine* self, KeyHandle* secretKey, KeyHandle* publicKey, int bits);
int RsarefRandomBytes(CryptoEngine* self, uint8_t* buffer, int count);
int RsarefSignDigestInfo(CryptoEngine* self, const uint8_t* digestInfo, int digestInfoLength,
                         uint8_t* out, int outSize, KeyHandle* key);
int RsarefVerifyDigestInfo(CryptoEngine* self, const uint8_t* signature, int signatureLength,
                           const uint8_t* digestInfo, int digestInfoLength, KeyHandle* key);
int RsarefPublicEncrypt(CryptoEngine* self, const uint8_t* in, int inLength, uint8_t* out,
                        int outSize, KeyHandle* key);
int RsarefPrivateDecrypt(CryptoEngine* self, const uint8_t* in, int inLength, uint8_t* out,
                         int outSize, KeyHandle* key);
