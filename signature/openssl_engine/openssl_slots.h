// Inside engine 1: its slots and the moves between key fields and BIGNUMs. The key
// object behind engineData is an OpenSSL RSA; the files that touch it use OpenSSL's
// RSA interface, deprecated in OpenSSL 3 but kept by this engine on purpose.
#pragma once

#include <openssl/bn.h>
#include <openssl/types.h>

#include <cstdarg>
#include <cstdint>

#include "signature/frame/library.h"

// The RSA object of a handle of the given kind, or null (no handle, no engine data, or
// another kind).
RSA* RsaOfHandle(KeyHandle* key, int kind);

// A BIGNUM right-aligned into a zeroed big-endian field; false when it does not fit.
[[nodiscard]] bool BignumToField(const BIGNUM* number, uint8_t* field, int fieldLength);
// The number of a big-endian field (its leading zero bytes skipped); null when OpenSSL
// cannot allocate. Secret numbers are taken on OpenSSL's secure heap.
[[nodiscard]] BIGNUM* FieldToBignum(const uint8_t* field, int fieldLength);

int OpensslControl(CryptoEngine* self, int command, va_list args);
int OpensslLoadSecretKey(CryptoEngine* self, const KeyMaterial* material, KeyHandle* key);
int OpensslLoadPublicKey(CryptoEngine* self, const KeyMaterial* material, KeyHandle* key);
int OpensslFreeKey(CryptoEngine* self, KeyHandle* key);
int OpensslExportSecretMaterial(CryptoEngine* self, KeyMaterial* out, KeyHandle* key);
int OpensslExportPublicMaterial(CryptoEngine* self, KeyMaterial* out, KeyHandle* key);
int OpensslCreateKeyPair(CryptoEngine* self, KeyHandle* secretKey, KeyHandle* publicKey, int bits);
int OpensslRandomBytes(CryptoEngine* self, uint8_t* buffer, int count);
int OpensslSignDigestInfo(CryptoEngine* self, const uint8_t* digestInfo, int digestInfoLength,
                          uint8_t* out, int outSize, KeyHandle* key);
int OpensslVerifyDigestInfo(CryptoEngine* self, const uint8_t* signature, int signatureLength,
                            const uint8_t* digestInfo, int digestInfoLength, KeyHandle* key);
int OpensslPublicEncrypt(CryptoEngine* self, const uint8_t* in, int inLength, uint8_t* out,
                         int outSize, KeyHandle* key);
int OpensslPrivateDecrypt(CryptoEngine* self, const uint8_t* in, int inLength, uint8_t* out,
                          int outSize, KeyHandle* key);

int OpensslWritePem(KeyHandle* key, const char* passPhrase, char* out, int outLength);
int OpensslReadPem(KeyHandle* key, const char* passPhrase, const char* pem, int length);
