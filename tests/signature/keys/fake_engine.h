// A fake engine for the tests of the key operations: slots that record their calls and
// fail on request, in engine record 1 (which the tests' library leaves empty).
#pragma once

#include <cstring>

#include "signature/frame/library.h"

struct FakeEngineState {
  int loadResult = 0;
  int createResult = 0;
  int frees = 0;
  int creates = 0;
  int bits = 0;
  KeyHandle secretSeen{};
  KeyHandle publicSeen{};
};

inline FakeEngineState g_fake;
inline int g_fakeObject;  // what the fake puts behind engineData

inline CryptoEngine* InstallFakeEngine() {
  g_fake = FakeEngineState{};
  CryptoEngine* e = EngineRecordForTesting(OpensslEngine);
  std::memset(e, 0, sizeof(*e));
  e->id = OpensslEngine;
  e->ready = 1;
  auto load = [](CryptoEngine*, const KeyMaterial*, KeyHandle* key) {
    key->engineData = &g_fakeObject;
    return g_fake.loadResult;
  };
  auto release = [](CryptoEngine*, KeyHandle* key) {
    if (key->engineData == &g_fakeObject) ++g_fake.frees;
    key->engineData = nullptr;
    return 0;
  };
  e->LoadSecretKey = load;
  e->LoadPublicKey = load;
  e->FreeSecretKey = release;
  e->FreePublicKey = release;
  e->CreateKeyPair = [](CryptoEngine*, KeyHandle* s, KeyHandle* p, int bits) {
    ++g_fake.creates;
    g_fake.secretSeen = *s;
    g_fake.publicSeen = *p;
    g_fake.bits = bits;
    s->engineData = &g_fakeObject;
    p->engineData = &g_fakeObject;
    return g_fake.createResult;
  };
  return e;
}
