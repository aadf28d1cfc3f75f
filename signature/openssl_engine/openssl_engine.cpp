#define OPENSSL_SUPPRESS_DEPRECATED
#include "signature/openssl_engine/openssl_engine.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "signature/openssl_engine/openssl_slots.h"

namespace {

int NotSupportedStore(CryptoEngine*, const KeyMaterial*) { return ERR_NOT_SUPPORTED; }

void PutLe(uint8_t* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Ten bytes mixed into OpenSSL's generator: the time in seconds (low 32 bits), the
// thread identifier and the low 16 bits of a rand() value, little-endian in that order.
void SeedGenerator() {
  uint8_t seed[10];
  PutLe(seed, static_cast<uint32_t>(std::time(nullptr)), 4);
  PutLe(seed + 4, static_cast<uint32_t>(gettid()), 4);
  PutLe(seed + 8, static_cast<uint32_t>(std::rand()), 2);
  RAND_seed(seed, sizeof(seed));
  OPENSSL_cleanse(seed, sizeof(seed));
}

}  // namespace

int OpensslControl(CryptoEngine*, int command, va_list args) {
  switch (command) {
    case CmdWritePem: {
      KeyHandle* key = va_arg(args, KeyHandle*);
      const char* passPhrase = va_arg(args, const char*);
      char* out = va_arg(args, char*);
      const int outLength = va_arg(args, int);
      return OpensslWritePem(key, passPhrase, out, outLength);
    }
    case CmdReadPem: {
      KeyHandle* key = va_arg(args, KeyHandle*);
      const char* passPhrase = va_arg(args, const char*);
      const char* pem = va_arg(args, const char*);
      const int length = va_arg(args, int);
      return OpensslReadPem(key, passPhrase, pem, length);
    }
    case CmdGetKeyBits: {
      KeyHandle* key = va_arg(args, KeyHandle*);
      // Another engine's key object is not an RSA object.
      if (!key || !key->engineData || key->engine != OpensslEngine) return ERR_NOT_SUPPORTED;
      return RSA_bits(static_cast<const RSA*>(key->engineData));
    }
    default:
      return ERR_NOT_SUPPORTED;
  }
}

void InitOpensslEngine(CryptoEngine* record) {
  OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  SeedGenerator();
  record->Control = OpensslControl;
  record->LoadSecretKey = OpensslLoadSecretKey;
  record->FreeSecretKey = OpensslFreeKey;
  record->LoadPublicKey = OpensslLoadPublicKey;
  record->FreePublicKey = OpensslFreeKey;
  record->SignDigestInfo = OpensslSignDigestInfo;
  record->VerifyDigestInfo = OpensslVerifyDigestInfo;
  record->ExportSecretMaterial = OpensslExportSecretMaterial;
  record->ExportPublicMaterial = OpensslExportPublicMaterial;
  record->StoreSecretKey = NotSupportedStore;
  record->StorePublicKey = NotSupportedStore;
  record->CreateKeyPair = OpensslCreateKeyPair;
  record->RandomBytes = OpensslRandomBytes;
  record->PublicEncrypt = OpensslPublicEncrypt;
  record->PrivateDecrypt = OpensslPrivateDecrypt;
  record->ready = 1;
}

void DoneOpensslEngine(CryptoEngine* record) {
  ResetEngineRecord(record);
}
