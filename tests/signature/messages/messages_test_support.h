// Shared pieces of the message tests: one 1024-bit key made by engine 0 from a fixed
// seed, the library over engine 0 with that key loaded, a fake engine in record 1 whose
// slots lean on engine 0 and can be made to misbehave, and decoding a signature.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "signature/codec/key_ring.h"
#include "signature/codec/signature_packet.h"
#include "signature/frame/clock.h"
#include "signature/frame/library.h"
#include "signature/frame/radix64.h"
#include "signature/keys/key_operations.h"
#include "signature/messages/messages.h"
#include "signature/rsa/rsaref_engine.h"

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kTestSerial = 40506070;
inline constexpr char kTestUserId[] = "MERCHANT42";

inline const EngineSetup kEngine0[] = {{RsarefEngine, InitRsarefEngine, DoneRsarefEngine}};

// The secret material of the test key, generated once per process.
inline const KeyMaterial& TestKeyMaterial() {
  static const KeyMaterial material = [] {
    KeyMaterial m{};
    CryptoLibInitWith(kEngine0);
    const uint8_t seed[16] = {'m', 'e', 's', 's', 'a', 'g', 'e', 's'};
    SeedRsarefPoolForTesting(seed, sizeof(seed));
    KeyHandle secret{}, pub{};
    if (GenerateKeyPair(RsarefEngine, kTestSerial, kTestUserId, &secret, &pub, 1024) != 0) {
      ADD_FAILURE() << "test key generation failed";
    } else {
      CryptoEngine* e = EngineRecordForTesting(RsarefEngine);
      if (e->ExportSecretMaterial(e, &m, &secret) != 0) ADD_FAILURE() << "export failed";
      m.version = 3;
      m.tag = 5;
      m.serial = kTestSerial;
      std::memcpy(m.userId, kTestUserId, sizeof(kTestUserId));
      m.algorithm = 1;
    }
    (void)CloseKey(&secret);
    (void)CloseKey(&pub);
    CryptoLibDone();
    return m;
  }();
  return material;
}

inline int ModulusBytes() { return (TestKeyMaterial().bits + 7) / 8; }

// Loads the test key on engine 0 as a handle of the kind, marked as held by `engine`.
inline int LoadTestKey(int kind, KeyHandle* key, int engine = RsarefEngine) {
  *key = KeyHandle{};
  key->engine = RsarefEngine;
  key->kind = static_cast<int16_t>(kind);
  key->serial = kTestSerial;
  std::memcpy(key->userId, kTestUserId, sizeof(kTestUserId));
  CryptoEngine* e = EngineRecordForTesting(RsarefEngine);
  KeyMaterial m = TestKeyMaterial();
  int rc = kind == KeyKindSecret ? e->LoadSecretKey(e, &m, key) : e->LoadPublicKey(e, &m, key);
  key->engine = static_cast<int16_t>(engine);
  return rc;
}

// How the fake engine in record 1 misbehaves.
struct FakeEngineState {
  int randomResult = -1;    // RandomBytes: -1 gives the count asked for, else this value
  int decryptLength = -1;   // PrivateDecrypt: -1 passes engine 0's plaintext, else writes
                            // this many bytes whatever the output size
  int frees = 0;            // keys released through the fake
};
inline FakeEngineState g_fake;

// Record 1 as an engine whose slots call engine 0's, with room for misbehaviour.
inline CryptoEngine* InstallFakeEngine() {
  g_fake = FakeEngineState{};
  CryptoEngine* fake = EngineRecordForTesting(OpensslEngine);
  std::memset(fake, 0, sizeof(*fake));
  fake->id = OpensslEngine;
  fake->ready = 1;
  fake->FreeSecretKey = [](CryptoEngine*, KeyHandle* key) {
    ++g_fake.frees;
    CryptoEngine* e0 = EngineRecordForTesting(RsarefEngine);
    return e0->FreeSecretKey(e0, key);
  };
  fake->FreePublicKey = [](CryptoEngine*, KeyHandle* key) {
    ++g_fake.frees;
    CryptoEngine* e0 = EngineRecordForTesting(RsarefEngine);
    return e0->FreePublicKey(e0, key);
  };
  fake->VerifyDigestInfo = [](CryptoEngine*, const uint8_t* s, int sl, const uint8_t* d, int dl,
                              KeyHandle* key) {
    CryptoEngine* e0 = EngineRecordForTesting(RsarefEngine);
    return e0->VerifyDigestInfo(e0, s, sl, d, dl, key);
  };
  fake->PublicEncrypt = [](CryptoEngine*, const uint8_t* in, int n, uint8_t* out, int size,
                           KeyHandle* key) {
    CryptoEngine* e0 = EngineRecordForTesting(RsarefEngine);
    return e0->PublicEncrypt(e0, in, n, out, size, key);
  };
  fake->RandomBytes = [](CryptoEngine*, uint8_t* buffer, int count) {
    std::memset(buffer, 0x5A, static_cast<size_t>(count));
    return g_fake.randomResult < 0 ? count : g_fake.randomResult;
  };
  fake->PrivateDecrypt = [](CryptoEngine*, const uint8_t* in, int n, uint8_t* out, int size,
                            KeyHandle* key) {
    if (g_fake.decryptLength >= 0) {
      // Like an engine that trusts the key size rather than the output size.
      std::memset(out, 0x33, static_cast<size_t>(g_fake.decryptLength));
      return g_fake.decryptLength;
    }
    CryptoEngine* e0 = EngineRecordForTesting(RsarefEngine);
    return e0->PrivateDecrypt(e0, in, n, out, size, key);
  };
  return fake;
}

// Restarts engine 0's random pool from a fixed seed, so that the encryption after it
// repeats exactly: the same padding, and so the same length once the block's leading
// zero bytes are left out (about one block in 200 has one).
inline void RepeatEngineRandom() {
  static const uint8_t seed[16] = {'r', 'e', 'p', 'e', 'a', 't'};
  SeedRsarefPoolForTesting(seed, sizeof(seed));
}

// The library over engine 0 with the test key open as `secret` and `pub`, its clock
// fixed so that signatures made one after the other are the same bytes.
class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)TestKeyMaterial();
    previousClock_ = SetLibClockForTesting([]() -> uint32_t { return 1700000000; });
    CryptoLibInitWith(kEngine0);
    ASSERT_EQ(0, LoadTestKey(KeyKindSecret, &secret));
    ASSERT_EQ(0, LoadTestKey(KeyKindPublic, &pub));
  }
  void TearDown() override {
    if (secret.kind) (void)CloseKey(&secret);
    if (pub.kind) (void)CloseKey(&pub);
    (void)SetSignatureHash(1);
    CryptoLibDone();
    SetLibClockForTesting(previousClock_);
  }

  KeyHandle secret{};
  KeyHandle pub{};

 private:
  LibClockFunction previousClock_ = nullptr;
};

inline std::string SignatureOf(std::string_view text, KeyHandle* key) {
  std::string out(2048, '\0');
  int n = SignText(text.data(), static_cast<int>(text.size()), out.data(),
                   static_cast<int>(out.size()), key);
  EXPECT_GT(n, 0);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// The record inside an armoured signature.
inline SignatureRecord DecodeSignature(std::string_view armour) {
  SignatureRecord record{};
  uint8_t packets[2048];
  int n = Radix64Decode(armour.data(), static_cast<int>(armour.size()), packets, sizeof(packets));
  EXPECT_GT(n, 0);
  EXPECT_EQ(0, ParseKeyRing(packets, n, nullptr, nullptr, &record, nullptr, 0, nullptr));
  return record;
}

// Bad handles every function refuses before it looks at its inputs.
struct BadHandleCase {
  const char* name;
  int engine;
  bool nullHandle;
  int expected;
};
inline const BadHandleCase kBadHandles[] = {
    {"null handle", 0, true, ERR_BAD_ARGUMENT},
    {"engine 9", 9, false, ERR_BAD_ENGINE},
    {"engine -1", -1, false, ERR_BAD_ENGINE},
    {"engine 4 never ready", ReservedEngine, false, ERR_ENGINE_NOT_READY},
};
inline KeyHandle* BadHandle(const BadHandleCase& c, KeyHandle& storage) {
  storage = KeyHandle{};
  storage.engine = static_cast<int16_t>(c.engine);
  storage.kind = KeyKindPublic;
  return c.nullHandle ? nullptr : &storage;
}
