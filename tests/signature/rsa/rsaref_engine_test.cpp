#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/capi/crypt_api.h"
#include "signature/frame/library.h"
#include "signature/rsa/rsa_core.h"
#include "signature/rsa/rsaref_engine.h"
#include "tests/signature/rsa/openssl_oracle.h"

namespace {

const uint8_t kSeed[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// A SHA-256 DigestInfo prefix and a digest: what the library signs.
Bytes DigestInfo() {
  Bytes info = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65,
                0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
  for (int i = 0; i < 32; ++i) info.push_back(static_cast<uint8_t>(0xA0 + i));
  return info;
}

KeyHandle Handle(int kind) {
  KeyHandle h{};
  h.engine = RsarefEngine;
  h.kind = static_cast<int16_t>(kind);
  h.serial = 12345678;
  std::strcpy(h.userId, "dealer");
  return h;
}

class RsarefEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One 1024-bit pair for the suite, kept as material.
    Start();
    KeyHandle secret = Handle(KeyKindSecret), pub = Handle(KeyKindPublic);
    ASSERT_EQ(Engine()->CreateKeyPair(Engine(), &secret, &pub, 1024), 0);
    secretMaterial_ = KeyMaterial{};
    publicMaterial_ = KeyMaterial{};
    ASSERT_EQ(Engine()->ExportSecretMaterial(Engine(), &secretMaterial_, &secret), 0);
    ASSERT_EQ(Engine()->ExportPublicMaterial(Engine(), &publicMaterial_, &pub), 0);
    ASSERT_EQ(CloseKey(&secret), 0);
    ASSERT_EQ(CloseKey(&pub), 0);
    CryptoLibDone();
  }

  void SetUp() override { Start(); }
  void TearDown() override {
    for (KeyHandle* h : {&secret_, &public_}) {
      if (h->kind) {
        EXPECT_EQ(CloseKey(h), 0);
      }
    }
    CryptoLibDone();
  }

  static void Start() {
    static const EngineSetup engines[] = {{RsarefEngine, InitRsarefEngine, DoneRsarefEngine}};
    CryptoLibInitWith(engines);
    SeedRsarefPoolForTesting(kSeed, sizeof(kSeed));
  }
  static CryptoEngine* Engine() { return EngineRecordForTesting(RsarefEngine); }

  void LoadPair() {
    secret_ = Handle(KeyKindSecret);
    public_ = Handle(KeyKindPublic);
    ASSERT_EQ(Engine()->LoadSecretKey(Engine(), &secretMaterial_, &secret_), 0);
    ASSERT_EQ(Engine()->LoadPublicKey(Engine(), &publicMaterial_, &public_), 0);
  }

  Bytes Sign(KeyHandle* key, int outSize = 128) {
    Bytes info = DigestInfo(), sig(static_cast<size_t>(outSize), 0xEE);
    EXPECT_EQ(Engine()->SignDigestInfo(Engine(), info.data(), static_cast<int>(info.size()),
                                       sig.data(), outSize, key),
              0);
    return sig;
  }

  static KeyMaterial secretMaterial_, publicMaterial_;
  KeyHandle secret_{}, public_{};
};

KeyMaterial RsarefEngineTest::secretMaterial_;
KeyMaterial RsarefEngineTest::publicMaterial_;

TEST_F(RsarefEngineTest, CreatedPairsHaveTheRequestedSizeAndExponent65537) {
  EXPECT_EQ(secretMaterial_.bits, 1024);
  EXPECT_EQ(publicMaterial_.bits, 1024);
  const uint8_t e65537[3] = {0x01, 0x00, 0x01};
  EXPECT_EQ(0, std::memcmp(publicMaterial_.e + 253, e65537, 3));
  EXPECT_EQ(Bytes(publicMaterial_.e, publicMaterial_.e + 253), Bytes(253, 0));
  // The material keeps the smaller prime in p and u = p^-1 mod q.
  EXPECT_LT(std::memcmp(secretMaterial_.p, secretMaterial_.q, 128), 0);
  BN_CTX* ctx = BN_CTX_new();
  BnPtr p = BnFromBytes(secretMaterial_.p, 128), q = BnFromBytes(secretMaterial_.q, 128);
  BnPtr u = BnFromBytes(secretMaterial_.u, 256), t = NewBn();
  BN_mod_mul(t.get(), p.get(), u.get(), q.get(), ctx);
  EXPECT_TRUE(BN_is_one(t.get()));
  BN_CTX_free(ctx);

  LoadPair();
  EXPECT_EQ(CryptoEngineControl(RsarefEngine, CmdGetKeyBits, &secret_), 1024);
  EXPECT_EQ(CryptoEngineControl(RsarefEngine, CmdGetKeyBits, &public_), 1024);
}

TEST_F(RsarefEngineTest, CreateKeyPairRefusesSizesOutsideTheRange) {
  for (int bits : {507, 2049, 0, -1}) {
    KeyHandle secret = Handle(KeyKindSecret), pub = Handle(KeyKindPublic);
    EXPECT_EQ(Engine()->CreateKeyPair(Engine(), &secret, &pub, bits), ERR_BAD_LENGTH) << bits;
    EXPECT_EQ(secret.engineData, nullptr);
    EXPECT_EQ(pub.engineData, nullptr);
  }
}

TEST_F(RsarefEngineTest, ExportedSecretKeyLoadsAndSignsTheSame) {
  LoadPair();
  Bytes first = Sign(&secret_);
  KeyMaterial again{};
  ASSERT_EQ(Engine()->ExportSecretMaterial(Engine(), &again, &secret_), 0);
  EXPECT_EQ(0, std::memcmp(&again, &secretMaterial_, sizeof(again)));

  KeyHandle reloaded = Handle(KeyKindSecret);
  ASSERT_EQ(Engine()->LoadSecretKey(Engine(), &again, &reloaded), 0);
  EXPECT_EQ(Sign(&reloaded), first);
  EXPECT_EQ(CloseKey(&reloaded), 0);
}

TEST_F(RsarefEngineTest, LoadingNormalisesPrimeOrderAndCoefficient) {
  LoadPair();
  const Bytes expected = Sign(&secret_);
  KeyMaterial swapped = secretMaterial_;
  std::swap(swapped.p, swapped.q);
  std::memset(swapped.u, 0x77, sizeof(swapped.u));
  KeyHandle key = Handle(KeyKindSecret);
  ASSERT_EQ(Engine()->LoadSecretKey(Engine(), &swapped, &key), 0);
  EXPECT_EQ(Sign(&key), expected);
  KeyMaterial exported{};
  ASSERT_EQ(Engine()->ExportSecretMaterial(Engine(), &exported, &key), 0);
  EXPECT_EQ(0, std::memcmp(&exported, &secretMaterial_, sizeof(exported)));
  EXPECT_EQ(CloseKey(&key), 0);
}

TEST_F(RsarefEngineTest, InconsistentSecretKeysAreRefusedWithoutARecord) {
  struct Case {
    const char* name;
    void (*spoil)(KeyMaterial&);
  } cases[] = {
      {"n is not p times q", [](KeyMaterial& m) { m.n[255] ^= 2; }},
      {"p is one", [](KeyMaterial& m) {
         std::memset(m.p, 0, sizeof(m.p));
         m.p[127] = 1;
         std::memcpy(m.n + 128, m.q, 128);
         std::memset(m.n, 0, 128);
       }},
      {"no primes", [](KeyMaterial& m) {
         std::memset(m.p, 0, sizeof(m.p));
         std::memset(m.q, 0, sizeof(m.q));
       }},
      {"n wider than bits", [](KeyMaterial& m) { m.bits = 1000; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyMaterial m = secretMaterial_;
    c.spoil(m);
    KeyHandle key = Handle(KeyKindSecret);
    EXPECT_EQ(Engine()->LoadSecretKey(Engine(), &m, &key), ERR_BAD_KEY);
    EXPECT_EQ(key.engineData, nullptr);
  }
}

TEST_F(RsarefEngineTest, KeySizesOutsideOneTo2048AreRefused) {
  for (int16_t bits : {int16_t{0}, int16_t{-5}, int16_t{2049}}) {
    KeyMaterial secret = secretMaterial_, pub = publicMaterial_;
    secret.bits = pub.bits = bits;
    KeyHandle s = Handle(KeyKindSecret), p = Handle(KeyKindPublic);
    EXPECT_EQ(Engine()->LoadSecretKey(Engine(), &secret, &s), ERR_BAD_LENGTH) << bits;
    EXPECT_EQ(Engine()->LoadPublicKey(Engine(), &pub, &p), ERR_BAD_LENGTH) << bits;
    EXPECT_EQ(s.engineData, nullptr);
    EXPECT_EQ(p.engineData, nullptr);
  }
}

// A public modulus wider than its stated size would have every result cut to that size
// and an encryption that nobody can decrypt reported as done.
TEST_F(RsarefEngineTest, PublicKeyWiderThanItsBitsIsRefusedWithoutARecord) {
  KeyMaterial pub = publicMaterial_;
  pub.bits = 1000;
  KeyHandle p = Handle(KeyKindPublic);
  EXPECT_EQ(Engine()->LoadPublicKey(Engine(), &pub, &p), ERR_BAD_KEY);
  EXPECT_EQ(p.engineData, nullptr);
}

TEST_F(RsarefEngineTest, SlotsRefuseTheWrongKindOfKey) {
  LoadPair();
  // Each handle given to the slots of the other kind, and a handle without a record.
  KeyHandle& secretAsPublic = secret_;
  KeyHandle& publicAsSecret = public_;
  KeyHandle empty = Handle(KeyKindSecret);
  CryptoEngine* e = Engine();
  Bytes info = DigestInfo(), buf(256), sig = Sign(&secret_);
  const int infoLen = static_cast<int>(info.size());
  KeyMaterial m{};
  struct Case {
    const char* name;
    int rc;
  } cases[] = {
      {"sign with a public key", e->SignDigestInfo(e, info.data(), infoLen, buf.data(), 256, &publicAsSecret)},
      {"sign without a record", e->SignDigestInfo(e, info.data(), infoLen, buf.data(), 256, &empty)},
      {"verify with a secret key", e->VerifyDigestInfo(e, sig.data(), 128, info.data(), infoLen, &secretAsPublic)},
      {"export secret of a public key", e->ExportSecretMaterial(e, &m, &publicAsSecret)},
      {"export public of a secret key", e->ExportPublicMaterial(e, &m, &secretAsPublic)},
      {"encrypt with a secret key", e->PublicEncrypt(e, info.data(), 10, buf.data(), 256, &secretAsPublic)},
      {"decrypt with a public key", e->PrivateDecrypt(e, sig.data(), 128, buf.data(), 256, &publicAsSecret)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rc, ERR_BAD_KEY) << c.name;
}

TEST_F(RsarefEngineTest, ShortKeySignatureInA256ByteBufferVerifies) {
  LoadPair();
  Bytes sig = Sign(&secret_, 256);
  EXPECT_EQ(Bytes(sig.begin(), sig.begin() + 128), Bytes(128, 0));
  EXPECT_EQ(Bytes(sig.begin() + 128, sig.end()), Sign(&secret_, 128));

  // The same signature as OpenSSL makes it.
  RsaPtr rsa = OpensslKeyFromRecord(*static_cast<RsaPrivateKeyRecord*>(secret_.engineData));
  EXPECT_EQ(Bytes(sig.begin() + 128, sig.end()),
            OpensslPrivateEncrypt(rsa.get(), DigestInfo(), RSA_PKCS1_PADDING));

  Bytes info = DigestInfo();
  const int infoLen = static_cast<int>(info.size());
  CryptoEngine* e = Engine();
  EXPECT_EQ(e->VerifyDigestInfo(e, sig.data(), 256, info.data(), infoLen, &public_), 0);
  Bytes paddedInfo(info.size() + 3, 0);
  std::copy(info.begin(), info.end(), paddedInfo.begin() + 3);
  EXPECT_EQ(e->VerifyDigestInfo(e, sig.data(), 256, paddedInfo.data(), infoLen + 3, &public_), 0);
  info.back() ^= 1;
  EXPECT_EQ(e->VerifyDigestInfo(e, sig.data(), 256, info.data(), infoLen, &public_), ERR_BAD_SIGNATURE);
  info.back() ^= 1;
  EXPECT_EQ(e->VerifyDigestInfo(e, sig.data(), 256, info.data(), infoLen - 1, &public_), ERR_BAD_SIGNATURE);
  sig[200] ^= 0x10;
  EXPECT_EQ(e->VerifyDigestInfo(e, sig.data(), 256, info.data(), infoLen, &public_), ERR_BAD_SIGNATURE);

  Bytes small(127);
  EXPECT_EQ(e->SignDigestInfo(e, info.data(), infoLen, small.data(), 127, &secret_), ERR_BAD_LENGTH);
  Bytes tooLong(118, 1);
  EXPECT_EQ(e->SignDigestInfo(e, tooLong.data(), 118, small.data(), 128, &secret_), ERR_SIGN_FAILED);
}

TEST_F(RsarefEngineTest, EncryptionRoundTripAndOutputCapacity) {
  LoadPair();
  CryptoEngine* e = Engine();
  Bytes secret(24);
  for (size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<uint8_t>(i + 1);
  Bytes cipher(256, 0xEE);
  ASSERT_EQ(e->PublicEncrypt(e, secret.data(), 24, cipher.data(), 256, &public_), 0);
  EXPECT_EQ(Bytes(cipher.begin(), cipher.begin() + 128), Bytes(128, 0));

  // The right-aligned 256-byte buffer decrypts as it stands.
  Bytes plain(24, 0);
  EXPECT_EQ(e->PrivateDecrypt(e, cipher.data(), 256, plain.data(), 24, &secret_), 24);
  EXPECT_EQ(plain, secret);
  // A buffer too small for the plaintext gets nothing.
  Bytes small(23, 0xCD);
  EXPECT_EQ(e->PrivateDecrypt(e, cipher.data(), 256, small.data(), 23, &secret_), ERR_BAD_LENGTH);
  EXPECT_EQ(small, Bytes(23, 0xCD));

  Bytes tooLong(118, 1), out(128);
  EXPECT_EQ(e->PublicEncrypt(e, tooLong.data(), 118, out.data(), 128, &public_), ERR_BAD_LENGTH);
  EXPECT_EQ(e->PublicEncrypt(e, secret.data(), 24, out.data(), 127, &public_), ERR_BAD_LENGTH);
  cipher[255] ^= 1;
  EXPECT_EQ(e->PrivateDecrypt(e, cipher.data(), 256, plain.data(), 24, &secret_), ERR_DECRYPT_FAILED);
}

TEST_F(RsarefEngineTest, RandomBytesFollowTheSeed) {
  CryptoEngine* e = Engine();
  uint8_t untouched[4] = {9, 9, 9, 9};
  EXPECT_EQ(e->RandomBytes(e, untouched, 0), 0);
  EXPECT_EQ(Bytes(untouched, untouched + 4), Bytes(4, 9));

  Bytes first(40), second(40);
  EXPECT_EQ(e->RandomBytes(e, first.data(), 40), 40);
  SeedRsarefPoolForTesting(kSeed, sizeof(kSeed));
  EXPECT_EQ(e->RandomBytes(e, second.data(), 40), 40);
  EXPECT_EQ(first, second);
  Md5PoolModel model;
  for (int i = 0; i < 16; ++i) model.Mix(Bytes(kSeed, kSeed + 16));
  EXPECT_EQ(first, model.Read(40));
}

TEST_F(RsarefEngineTest, ControlServesOnlyTheKeySize) {
  KeyHandle closed{};
  EXPECT_EQ(CryptoEngineControl(RsarefEngine, CmdGetKeyBits, &closed), ERR_NOT_SUPPORTED);
  EXPECT_EQ(CryptoEngineControl(RsarefEngine, CmdGetKeyBits, static_cast<KeyHandle*>(nullptr)),
            ERR_NOT_SUPPORTED);
  // Another engine's key object is not one of ours: its first bytes are no bit count.
  uint32_t foreignObject = 0xDEADBEEF;
  KeyHandle foreign{};
  foreign.engine = OpensslEngine;
  foreign.kind = KeyKindPublic;
  foreign.engineData = &foreignObject;
  EXPECT_EQ(CryptoEngineControl(RsarefEngine, CmdGetKeyBits, &foreign), ERR_NOT_SUPPORTED);
  EXPECT_EQ(CryptoEngineControl(RsarefEngine, CmdSetPin, "1234"), ERR_NOT_SUPPORTED);
  EXPECT_EQ(CryptoEngineControl(RsarefEngine, CmdUnused12), ERR_NOT_SUPPORTED);
  EXPECT_EQ(Engine()->StoreSecretKey(Engine(), &secretMaterial_), ERR_NOT_SUPPORTED);
  EXPECT_EQ(Engine()->StorePublicKey(Engine(), &publicMaterial_), ERR_NOT_SUPPORTED);
}

TEST_F(RsarefEngineTest, ShutDownClearsTheRecord) {
  EXPECT_EQ(CryptoEngineControl(RsarefEngine, CmdIsReady), 1);
  CryptoEngine* e = Engine();
  DoneRsarefEngine(e);
  EXPECT_EQ(e->ready, 0);
  EXPECT_EQ(e->SignDigestInfo, nullptr);
  EXPECT_EQ(e->PrivateDecrypt, nullptr);
}

// With the system generator failing, every start still gets a different pool.
bool FailGenRandom(CapiCall call) { return call == CapiCall::GenRandom; }

TEST(RsarefEngineSeeding, FallbackSeedDiffersBetweenStarts) {
  static const EngineSetup engines[] = {{RsarefEngine, InitRsarefEngine, DoneRsarefEngine}};
  for (CapiFailureHook hook : {static_cast<CapiFailureHook>(nullptr), &FailGenRandom}) {
    SetCapiFailureHookForTesting(hook);
    std::vector<Bytes> draws;
    for (int start = 0; start < 3; ++start) {
      CryptoLibInitWith(engines);
      CryptoEngine* e = EngineRecordForTesting(RsarefEngine);
      Bytes bytes(16);
      EXPECT_EQ(e->RandomBytes(e, bytes.data(), 16), 16);
      draws.push_back(bytes);
      CryptoLibDone();
    }
    SetCapiFailureHookForTesting(nullptr);
    EXPECT_NE(draws[0], draws[1]);
    EXPECT_NE(draws[1], draws[2]);
    EXPECT_NE(draws[0], draws[2]);
  }
}

}  // namespace
