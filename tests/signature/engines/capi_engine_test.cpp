// Engine 3's key containers, its random bytes and its failure paths.
#include <algorithm>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/capi/crypt_api.h"
#include "signature/capi_engine/capi_engine.h"
#include "tests/signature/engines/engine_test_support.h"

namespace {

CapiCall g_failing;
int g_failAfter = 0;  // calls of that kind let through before the failure
bool FailChosen(CapiCall call) {
  if (call != g_failing) return false;
  return g_failAfter-- <= 0;
}

class FailCall {
 public:
  explicit FailCall(CapiCall call, int after = 0) {
    g_failing = call;
    g_failAfter = after;
    SetCapiFailureHookForTesting(FailChosen);
  }
  ~FailCall() { SetCapiFailureHookForTesting(nullptr); }
};

class CapiEngineTest : public EnginesTest {
 protected:
  static CapiKeyRecord* Record(KeyHandle* h) { return static_cast<CapiKeyRecord*>(h->engineData); }
  static std::vector<std::string> Containers() { return CapiContainerNamesForTesting(); }
  void SetUp() override {
    EnginesTest::SetUp();
    ASSERT_TRUE(Containers().empty());
  }
};

TEST_F(CapiEngineTest, EachLoadGetsItsOwnContainerAndClosingDeletesIt) {
  const KeyMaterial& secret = GeneratedMaterial(1024);
  KeyHandle* first = LoadOk(CapiEngine, KeyKindSecret, secret);
  KeyHandle* second = LoadOk(CapiEngine, KeyKindSecret, secret);
  KeyHandle* pub = LoadOk(CapiEngine, KeyKindPublic, PublicPart(secret));
  const std::string a = Record(first)->containerName, b = Record(second)->containerName;
  const std::string prefix = "quilo-" + std::to_string(secret.serial) + "-";
  const std::string thread = std::to_string(gettid());
  for (const std::string& name : {a, b}) {
    EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - thread.size()), thread) << name;
  }
  // The counter between serial and thread differs by one.
  const auto counter = [&](const std::string& name) {
    return std::stoul(name.substr(prefix.size(), name.size() - prefix.size() - thread.size()));
  };
  EXPECT_EQ(counter(b), counter(a) + 1);
  EXPECT_EQ(Record(first)->modulusLength, 128);
  std::vector<std::string> expected = {a, b, Record(pub)->containerName};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Containers(), expected);

  EXPECT_EQ(Close(first), 0);
  EXPECT_EQ(first->engineData, nullptr);
  EXPECT_EQ(Containers().size(), 2u);
  EXPECT_EQ(Close(second), 0);
  EXPECT_EQ(Close(pub), 0);
  EXPECT_TRUE(Containers().empty());
}

TEST_F(CapiEngineTest, FailedLoadsLeaveNoContainer) {
  const KeyMaterial& good = GeneratedMaterial(1024);
  KeyMaterial noBits = good, notProduct = good;
  noBits.bits = 0;
  notProduct.n[255] ^= 2;
  struct Case {
    const char* name;
    const KeyMaterial* material;
    int kind;
    CapiCall failing;
    int after;  // -1: no failure injected
    int expected;
  } cases[] = {
      {"bits 0", &noBits, KeyKindSecret, CapiCall::AcquireContext, -1, ERR_BAD_KEY},
      {"bits 0, public", &noBits, KeyKindPublic, CapiCall::AcquireContext, -1, ERR_BAD_KEY},
      {"n is not p * q", &notProduct, KeyKindSecret, CapiCall::AcquireContext, -1, ERR_BAD_KEY},
      // The first acquisition deletes a stale container, the second creates one.
      {"container not created", &good, KeyKindSecret, CapiCall::AcquireContext, 1, ERR_BAD_KEY},
      {"import refused", &good, KeyKindSecret, CapiCall::ImportKey, 0, ERR_BAD_KEY},
      {"import refused, public", &good, KeyKindPublic, CapiCall::ImportKey, 0, ERR_BAD_KEY},
  };
  for (const Case& c : cases) {
    KeyHandle* h = nullptr;
    const KeyMaterial material = c.kind == KeyKindSecret ? *c.material : PublicPart(*c.material);
    int rc;
    if (c.after >= 0) {
      FailCall fail(c.failing, c.after);
      rc = Load(CapiEngine, c.kind, material, &h);
    } else {
      rc = Load(CapiEngine, c.kind, material, &h);
    }
    EXPECT_EQ(rc, c.expected) << c.name;
    EXPECT_TRUE(Containers().empty()) << c.name;
  }
}

TEST_F(CapiEngineTest, CryptoApiFailuresMapToLibraryCodes) {
  const KeyMaterial& secret = GeneratedMaterial(1024);
  KeyHandle* key = LoadOk(CapiEngine, KeyKindSecret, secret);
  KeyHandle* pub = LoadOk(CapiEngine, KeyKindPublic, PublicPart(secret));
  CryptoEngine* engine = Engine(CapiEngine);
  const Bytes info = Md5DigestInfo("x");
  const Bytes signature = Sign(key, info);
  Bytes out(256, 0xEE);
  struct Case {
    CapiCall call;
    int signResult;
    int verifyResult;
  } cases[] = {
      {CapiCall::CreateHash, ERR_BAD_KEY, ERR_BAD_KEY},
      {CapiCall::SetHashParam, ERR_BAD_KEY, ERR_BAD_KEY},
      {CapiCall::SignHash, ERR_SIGN_FAILED, 0},
      {CapiCall::VerifySignature, 0, ERR_BAD_SIGNATURE},
  };
  for (const Case& c : cases) {
    FailCall fail(c.call);
    EXPECT_EQ(engine->SignDigestInfo(engine, info.data(), static_cast<int>(info.size()), out.data(), 256, key),
              c.signResult);
    EXPECT_EQ(Verify(pub, signature, info), c.verifyResult);
  }
  {
    FailCall fail(CapiCall::Encrypt);
    EXPECT_EQ(engine->PublicEncrypt(engine, info.data(), 8, out.data(), 256, pub), ERR_ENCRYPT_FAILED);
  }
  const Bytes cipher = Encrypt(pub, Bytes(8, 1));
  {
    FailCall fail(CapiCall::Decrypt);
    EXPECT_EQ(engine->PrivateDecrypt(engine, cipher.data(), 256, out.data(), 256, key), ERR_DECRYPT_FAILED);
  }
}

TEST_F(CapiEngineTest, OnlyMd5DigestInfosAreSignedAndChecked) {
  const KeyMaterial& secret = GeneratedMaterial(1024);
  KeyHandle* key = LoadOk(CapiEngine, KeyKindSecret, secret);
  KeyHandle* pub = LoadOk(CapiEngine, KeyKindPublic, PublicPart(secret));
  CryptoEngine* engine = Engine(CapiEngine);
  // A SHA-256 DigestInfo whose last 16 bytes are an MD5 value signed before must not
  // pass for it.
  const Bytes md5 = Md5DigestInfo("m");
  Bytes sha = Sha256DigestInfo("m");
  std::copy(md5.end() - 16, md5.end(), sha.end() - 16);
  Bytes out(256, 0xEE);
  EXPECT_EQ(engine->SignDigestInfo(engine, sha.data(), static_cast<int>(sha.size()), out.data(), 256, key),
            ERR_BAD_ALGORITHM);
  EXPECT_EQ(Verify(pub, Sign(key, md5), sha), ERR_BAD_ALGORITHM);
  EXPECT_EQ(Verify(pub, Sign(key, md5), Bytes(md5.begin(), md5.end() - 1)), ERR_BAD_ALGORITHM);
  EXPECT_EQ(engine->SignDigestInfo(engine, md5.data(), 34, out.data(), 127, key), ERR_BAD_LENGTH);
}

TEST_F(CapiEngineTest, EngineOffersNoGenerationExportOrCommands) {
  CryptoEngine* engine = Engine(CapiEngine);
  KeyMaterial material{};
  KeyHandle a{}, b{};
  EXPECT_EQ(engine->CreateKeyPair(engine, &a, &b, 1024), ERR_NOT_SUPPORTED);
  EXPECT_EQ(engine->ExportSecretMaterial(engine, &material, &a), ERR_NOT_SUPPORTED);
  EXPECT_EQ(engine->StorePublicKey(engine, &material), ERR_NOT_SUPPORTED);
  for (int command : {CmdWritePem, CmdReadPem, CmdGetKeyBits, CmdSetPin})
    EXPECT_EQ(CryptoEngineControl(CapiEngine, command, &a), ERR_NOT_SUPPORTED) << command;
  EXPECT_EQ(engine->FreeSecretKey(engine, &a), 0);
}

TEST(CapiRandomBytes, FillsTheBufferOrReportsZero) {
  Bytes first(408, 0), second(408, 0);
  EXPECT_EQ(CapiRandomBytes(first.data(), 408), 408);
  EXPECT_EQ(CapiRandomBytes(second.data(), 408), 408);
  EXPECT_NE(first, Bytes(408, 0));
  EXPECT_NE(first, second);
  EXPECT_EQ(CapiRandomBytes(first.data(), 0), 0);
  EXPECT_EQ(CapiRandomBytes(first.data(), -5), 0);
  EXPECT_EQ(CapiRandomBytes(nullptr, 8), 0);

  for (CapiCall call : {CapiCall::AcquireContext, CapiCall::GenRandom}) {
    FailCall fail(call);
    Bytes buffer(408, 0x77);
    EXPECT_EQ(CapiRandomBytes(buffer.data(), 408), 0);
    EXPECT_EQ(buffer, Bytes(408, 0x77));
  }
}

}  // namespace
