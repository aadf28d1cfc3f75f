// The library over engine 0 for the key fuzz targets, started once per process, with
// one key pair of its own to certify with.
#pragma once

#include <cstdint>

#include "signature/frame/library.h"
#include "signature/keys/key_operations.h"
#include "signature/rsa/rsaref_engine.h"

struct KeyFuzzLibrary {
  KeyHandle secret{};
  KeyHandle pub{};

  KeyFuzzLibrary() {
    static const EngineSetup kEngines[] = {{RsarefEngine, InitRsarefEngine, DoneRsarefEngine}};
    CryptoLibInitWith(kEngines);
    const uint8_t seed[16] = {'f', 'u', 'z', 'z'};
    SeedRsarefPoolForTesting(seed, sizeof(seed));
    if (GenerateKeyPair(RsarefEngine, 12345678, "golden-owner", &secret, &pub, 512) != 0) __builtin_trap();
  }
};

inline KeyFuzzLibrary& FuzzLibrary() {
  static KeyFuzzLibrary library;
  return library;
}
