#include <cstring>
#include <vector>

#include "signature/frame/crc24.h"
#include "signature/frame/library.h"

namespace {

CryptoEngine g_engines[kEngineCount];
// The setups of the running library, kept for CryptoLibDone.
std::vector<EngineSetup> g_setups;

bool ValidIndex(int engine) { return engine >= 0 && engine < kEngineCount; }

}  // namespace

int CryptoLibInitWith(std::span<const EngineSetup> engines) {
  std::memset(g_engines, 0, sizeof(g_engines));
  Crc24Init(kCrc24Polynomial);
  g_setups.assign(engines.begin(), engines.end());
  for (const EngineSetup& setup : g_setups) {
    if (!ValidIndex(setup.id) || setup.id == ReservedEngine) continue;
    CryptoEngine* record = &g_engines[setup.id];
    record->id = static_cast<int16_t>(setup.id);
    if (setup.Init) setup.Init(record);
  }
  return 0;
}

int CryptoLibDone() {
  for (const EngineSetup& setup : g_setups) {
    if (!ValidIndex(setup.id) || setup.id == ReservedEngine) continue;
    if (setup.Done) setup.Done(&g_engines[setup.id]);
  }
  g_setups.clear();
  std::memset(g_engines, 0, sizeof(g_engines));
  return 0;
}

int CryptoEngineControlV(int engine, int command, va_list args) {
  if (!ValidIndex(engine)) return ERR_BAD_ENGINE;
  CryptoEngine* record = &g_engines[engine];
  if (command == CmdIsReady) return record->ready ? 1 : 0;
  if (command == CmdGetStatus) return record->status;
  if (!record->Control) return ERR_NOT_SUPPORTED;
  return record->Control(record, command, args);
}

int CryptoEngineControl(int engine, int command, ...) {
  va_list args;
  va_start(args, command);
  int rc = CryptoEngineControlV(engine, command, args);
  va_end(args);
  return rc;
}

int CryptoEngineControlFwd1(int engine, int command, int32_t argument) {
  return CryptoEngineControl(engine, command, argument);
}
int CryptoEngineControlFwd2(int engine, int command) { return CryptoEngineControl(engine, command); }
int CryptoEngineControlFwd3(int engine, int command, int32_t argument) {
  return CryptoEngineControl(engine, command, argument);
}
int CryptoEngineControlFwd4(int engine, int command, int32_t argument) {
  return CryptoEngineControl(engine, command, argument);
}

int ResolveEngine(int engine, CryptoEngine** record) {
  *record = nullptr;
  if (!ValidIndex(engine)) return ERR_BAD_ENGINE;
  if (!g_engines[engine].ready) return ERR_ENGINE_NOT_READY;
  *record = &g_engines[engine];
  return 0;
}

int CloseKey(KeyHandle* key) {
  if (!key) return ERR_BAD_ARGUMENT;
  CryptoEngine* record = nullptr;
  int rc = ResolveEngine(key->engine, &record);
  if (rc < 0) return rc;
  if (key->kind != KeyKindSecret && key->kind != KeyKindPublic) {
    std::memset(key, 0, sizeof(*key));
    return ERR_BAD_KEY;
  }
  auto slot = key->kind == KeyKindSecret ? record->FreeSecretKey : record->FreePublicKey;
  if (!slot) return ERR_NOT_SUPPORTED;
  rc = slot(record, key);
  std::memset(key, 0, sizeof(*key));
  return rc;
}

CryptoEngine* EngineRecordForTesting(int engine) {
  return ValidIndex(engine) ? &g_engines[engine] : nullptr;
}
