#include <cstring>

#include "signature/keys/handle_release.h"
#include "signature/keys/key_body.h"
#include "signature/keys/key_documents.h"
#include "signature/keys/key_file_io.h"
#include "signature/keys/key_marker.h"
#include "signature/keys/key_operations.h"
#include "signature/keys/wiped_material.h"

namespace {

// Fills the handle from the material, runs the marker test and loads the key.
int LoadIntoHandle(CryptoEngine* record, int engine, const KeyMaterial& material, KeyHandle* out,
                   bool withCreation) {
  out->engine = static_cast<int16_t>(engine);
  out->kind = KeyKindPublic;
  out->serial = material.serial;
  std::memcpy(out->userId, material.userId, sizeof(out->userId));
  out->userId[sizeof(out->userId) - 1] = '\0';
  if (withCreation) {
    out->created = material.created;
    CheckKeyMarker(&material, out);
  }
  int rc = record->LoadPublicKey(record, &material, out);
  if (rc != 0) ReleaseFailedHandle(record, out);
  return rc;
}

// The certifying key's engine: its index and readiness.
int ResolveCertifier(KeyHandle* certifier, CryptoEngine** record) {
  *record = nullptr;
  if (!certifier) return 0;
  return ResolveEngine(certifier->engine, record);
}

}  // namespace

int OpenPublicKeyEx(int engine, const char* text, int length, uint32_t serial, KeyHandle* out,
                    KeyHandle* certifier, int mode) {
  ZeroHandle(out);
  CryptoEngine* record = nullptr;
  int rc = mode == KeyStoreInEngine ? ResolveEngineSlot(engine, &CryptoEngine::StorePublicKey, &record)
                                    : ResolveEngineSlot(engine, &CryptoEngine::LoadPublicKey, &record);
  if (rc < 0) return rc;
  CryptoEngine* certifierRecord = nullptr;
  rc = ResolveCertifier(certifier, &certifierRecord);
  if (rc < 0) return rc;
  if (mode != KeyOpenIntoHandle && mode != KeyStoreInEngine) return ERR_BAD_ARGUMENT;
  if (!text || (mode == KeyOpenIntoHandle && !out)) return ERR_BAD_ARGUMENT;

  WipedMaterial material;
  rc = FindPublicKeyDocument(text, length, serial, material.get(), certifier, certifierRecord);
  if (rc != 0) return rc;
  if (mode == KeyStoreInEngine) return record->StorePublicKey(record, material.get());
  return LoadIntoHandle(record, engine, material.material, out, true);
}

int OpenPublicKey(int engine, const char* text, int length, uint32_t serial, KeyHandle* out,
                  KeyHandle* certifier) {
  return OpenPublicKeyEx(engine, text, length, serial, out, certifier, KeyOpenIntoHandle);
}

int StorePublicKeyOnEngine(int engine, const char* text, int length, uint32_t serial,
                           KeyHandle* certifier) {
  return OpenPublicKeyEx(engine, text, length, serial, nullptr, certifier, KeyStoreInEngine);
}

int OpenPublicKeyFromFileEx(int engine, const char* path, uint32_t serial, KeyHandle* out,
                            KeyHandle* certifier, int mode) {
  ZeroHandle(out);
  OwnedBuffer text;
  int count = ReadKeyFileWindow(path, kPublicKeyFileWindow, text);
  if (count < 0) return count;
  if (count == 0) return ERR_FILE_READ;
  return OpenPublicKeyEx(engine, reinterpret_cast<const char*>(text.data()), count, serial, out,
                         certifier, mode);
}

int OpenPublicKeyFromFile(int engine, const char* path, uint32_t serial, KeyHandle* out,
                          KeyHandle* certifier) {
  return OpenPublicKeyFromFileEx(engine, path, serial, out, certifier, KeyOpenIntoHandle);
}

int StorePublicKeyFileOnEngine(int engine, const char* path, uint32_t serial,
                               KeyHandle* certifier) {
  return OpenPublicKeyFromFileEx(engine, path, serial, nullptr, certifier, KeyStoreInEngine);
}

int OpenPublicKeyFromBody(int engine, const char* body, int length, KeyHandle* out) {
  ZeroHandle(out);
  CryptoEngine* record = nullptr;
  int rc = ResolveEngineSlot(engine, &CryptoEngine::LoadPublicKey, &record);
  if (rc < 0) return rc;
  if (!body || !out) return ERR_BAD_ARGUMENT;
  WipedMaterial material;
  rc = ParsePublicKeyBody(body, length, material.get());
  if (rc != 0) return rc;
  return LoadIntoHandle(record, engine, material.material, out, true);
}

int OpenPublicKeyBySerial(int engine, uint32_t serial, KeyHandle* out) {
  ZeroHandle(out);
  CryptoEngine* record = nullptr;
  int rc = ResolveEngineSlot(engine, &CryptoEngine::LoadPublicKey, &record);
  if (rc < 0) return rc;
  if (!out) return ERR_BAD_ARGUMENT;
  WipedMaterial material;
  material->serial = serial;
  return LoadIntoHandle(record, engine, material.material, out, false);
}
