// Inside engine 3: its slots.
#pragma once

#include <cstdarg>

#include "signature/capi_engine/capi_engine.h"

// The record behind a handle's engine data, or null.
CapiKeyRecord* CapiRecord(KeyHandle* key);

int CapiLoadSecretKey(CryptoEngine* self, const KeyMaterial* material, KeyHandle* key);
int CapiLoadPublicKey(CryptoEngine* self, const KeyMaterial* material, KeyHandle* key);
int CapiFreeKey(CryptoEngine* self, KeyHandle* key);
int CapiSignDigestInfo(CryptoEngine* self, const uint8_t* digestInfo, int digestInfoLength,
                       uint8_t* out, int outSize, KeyHandle* key);
int CapiVerifyDigestInfo(CryptoEngine* self, const uint8_t* signature, int signatureLength,
                         const uint8_t* digestInfo, int digestInfoLength, KeyHandle* key);
int CapiEncrypt(CryptoEngine* self, const uint8_t* in, int inLength, uint8_t* out, int outSize,
                KeyHandle* key);
int CapiDecrypt(CryptoEngine* self, const uint8_t* in, int inLength, uint8_t* out, int outSize,
                KeyHandle* key);
