#include <openssl/crypto.h>

#include <cstring>

#include "signature/frame/clock.h"
#include "signature/keys/key_document.h"
#include "signature/keys/key_documents.h"
#include "signature/keys/key_marker.h"
#include "signature/keys/key_operations.h"
#include "signature/keys/wiped_material.h"

namespace {

constexpr int kIvLength = 8;

// Serial and the identifier's first 20 characters from the handle.
void TakeIdentity(KeyMaterial* material, const KeyHandle& key) {
  material->serial = key.serial;
  std::memset(material->userId, 0, sizeof(material->userId));
  std::memcpy(material->userId, key.userId, strnlen(key.userId, kDocumentUserIdLength));
}

}  // namespace

int ExportPublicKey(char* output, int capacity, KeyHandle* publicKey, KeyHandle* signer) {
  if (!publicKey) return ERR_BAD_ARGUMENT;
  CryptoEngine* record = nullptr;
  int rc = ResolveEngineSlot(publicKey->engine, &CryptoEngine::ExportPublicMaterial, &record);
  if (rc < 0) return rc;
  // An empty handle (never opened, or closed) signs nothing.
  if (signer && signer->kind == KeyKindNone) signer = nullptr;
  CryptoEngine* signerRecord = record;
  if (signer) {
    rc = ResolveEngine(signer->engine, &signerRecord);
    if (rc < 0) return rc;
  }
  if (!output) return ERR_BAD_ARGUMENT;

  WipedMaterial material;
  rc = record->ExportPublicMaterial(record, material.get(), publicKey);
  if (rc != 0) return rc;
  material->version = 3;
  material->tag = 6;
  TakeIdentity(material.get(), *publicKey);
  material->created = publicKey->created ? publicKey->created : LibNow();
  material->marker = KeyMarker(material->userId, publicKey->engine);
  material->algorithm = 1;
  return MakePublicKeyDocument(output, capacity, material.get(), signer, signerRecord);
}

int ExportSecretKey(char* output, int capacity, const char* phrase, KeyHandle* secretKey) {
  if (!secretKey) return ERR_BAD_ARGUMENT;
  CryptoEngine* record = nullptr;
  int rc = ResolveEngineSlot(secretKey->engine, &CryptoEngine::ExportSecretMaterial, &record);
  if (rc < 0) return rc;
  if (!output) return ERR_BAD_ARGUMENT;

  WipedMaterial material;
  rc = record->ExportSecretMaterial(record, material.get(), secretKey);
  if (rc != 0) return rc;
  material->version = 3;
  material->tag = 5;
  TakeIdentity(material.get(), *secretKey);
  material->created = LibNow();
  material->marker = 0;
  material->algorithm = 1;

  // Without a full IV from the engine the packet writer falls back to the serial and
  // the time.
  uint8_t iv[kIvLength] = {};
  int ivLength = 0;
  if (record->RandomBytes && record->RandomBytes(record, iv, kIvLength) == kIvLength) ivLength = kIvLength;
  rc = MakeSecretKeyDocument(output, capacity, phrase, material.get(), iv, ivLength);
  OPENSSL_cleanse(iv, sizeof(iv));
  if (rc < 0 && capacity > 0) OPENSSL_cleanse(output, static_cast<size_t>(capacity));
  return rc;
}
