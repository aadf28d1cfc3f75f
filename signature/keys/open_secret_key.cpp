#include <cstring>

#include "signature/keys/handle_release.h"
#include "signature/keys/key_documents.h"
#include "signature/keys/key_file_io.h"
#include "signature/keys/key_operations.h"
#include "signature/keys/wiped_material.h"

namespace {

// Secret handles carry no creation time and get no marker test.
int LoadIntoHandle(CryptoEngine* record, int engine, const KeyMaterial& material, KeyHandle* out) {
  out->engine = static_cast<int16_t>(engine);
  out->kind = KeyKindSecret;
  out->serial = material.serial;
  std::memcpy(out->userId, material.userId, sizeof(out->userId));
  out->userId[sizeof(out->userId) - 1] = '\0';
  int rc = record->LoadSecretKey(record, &material, out);
  if (rc != 0) ReleaseFailedHandle(record, out);
  return rc;
}

}  // namespace

int OpenSecretKeyEx(int engine, const char* text, int length, const char* phrase, KeyHandle* out,
                    int mode) {
  ZeroHandle(out);
  CryptoEngine* record = nullptr;
  int rc = mode == KeyStoreInEngine ? ResolveEngineSlot(engine, &CryptoEngine::StoreSecretKey, &record)
                                    : ResolveEngineSlot(engine, &CryptoEngine::LoadSecretKey, &record);
  if (rc < 0) return rc;
  if (mode != KeyOpenIntoHandle && mode != KeyStoreInEngine) return ERR_BAD_ARGUMENT;
  if (!text || (mode == KeyOpenIntoHandle && !out)) return ERR_BAD_ARGUMENT;

  WipedMaterial material;
  rc = ParseSecretKeyDocument(text, length, phrase, material.get());
  if (rc != 0) return rc;
  if (mode == KeyStoreInEngine) return record->StoreSecretKey(record, material.get());
  return LoadIntoHandle(record, engine, material.material, out);
}

int OpenSecretKey(int engine, const char* text, int length, const char* phrase, KeyHandle* out) {
  return OpenSecretKeyEx(engine, text, length, phrase, out, KeyOpenIntoHandle);
}

int StoreSecretKeyOnEngine(int engine, const char* text, int length, const char* phrase) {
  return OpenSecretKeyEx(engine, text, length, phrase, nullptr, KeyStoreInEngine);
}

int OpenSecretKeyFromFileEx(int engine, const char* path, const char* phrase, KeyHandle* out,
                            int mode) {
  ZeroHandle(out);
  OwnedBuffer text;  // wiped when it goes
  int count = ReadKeyFileWindow(path, kSecretKeyFileWindow, text);
  if (count < 0) return count;
  if (count == 0) return ERR_FILE_READ;
  return OpenSecretKeyEx(engine, reinterpret_cast<const char*>(text.data()), count, phrase, out, mode);
}

int OpenSecretKeyFromFile(int engine, const char* path, const char* phrase, KeyHandle* out) {
  return OpenSecretKeyFromFileEx(engine, path, phrase, out, KeyOpenIntoHandle);
}

int StoreSecretKeyFileOnEngine(int engine, const char* path, const char* phrase) {
  return OpenSecretKeyFromFileEx(engine, path, phrase, nullptr, KeyStoreInEngine);
}

int OpenSecretKeyFromBody(int engine, const char* body, int length, const char* phrase,
                          KeyHandle* out) {
  ZeroHandle(out);
  CryptoEngine* record = nullptr;
  int rc = ResolveEngineSlot(engine, &CryptoEngine::LoadSecretKey, &record);
  if (rc < 0) return rc;
  if (!body || !out) return ERR_BAD_ARGUMENT;
  WipedMaterial material;
  rc = ParseSecretKeyBody(body, length, phrase, material.get());
  if (rc != 0) return rc;
  return LoadIntoHandle(record, engine, material.material, out);
}

int OpenSecretKeyBySerial(int engine, uint32_t serial, KeyHandle* out) {
  ZeroHandle(out);
  CryptoEngine* record = nullptr;
  int rc = ResolveEngineSlot(engine, &CryptoEngine::LoadSecretKey, &record);
  if (rc < 0) return rc;
  if (!out) return ERR_BAD_ARGUMENT;
  WipedMaterial material;
  material->serial = serial;
  return LoadIntoHandle(record, engine, material.material, out);
}
