#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "keys_test_support.h"
#include "signature/keys/key_documents.h"
#include "signature/keys/key_operations.h"

namespace {

class ExportKeysTest : public KeyLibraryTest {
 protected:
  void SetUp() override {
    KeyLibraryTest::SetUp();
    LoadGolden(&secret, &pub);
  }
  void TearDown() override {
    Close(secret);
    Close(pub);
    KeyLibraryTest::TearDown();
  }

  std::string ExportPublic(KeyHandle* signer) {
    char out[kKeyDocumentCapacity];
    int n = ExportPublicKey(out, sizeof(out), &pub, signer);
    EXPECT_GT(n, 0);
    return n > 0 ? std::string(out, static_cast<size_t>(n)) : std::string();
  }
  std::string ExportSecret(const char* phrase) {
    char out[kKeyDocumentCapacity];
    int n = ExportSecretKey(out, sizeof(out), phrase, &secret);
    EXPECT_GT(n, 0);
    return n > 0 ? std::string(out, static_cast<size_t>(n)) : std::string();
  }

  KeyHandle secret{}, pub{};
};

Bytes g_iv;
int g_ivResult;
int FixedRandom(CryptoEngine*, uint8_t* buffer, int count) {
  size_t n = std::min<size_t>(g_iv.size(), static_cast<size_t>(count));
  if (n) std::memcpy(buffer, g_iv.data(), n);
  return g_ivResult;
}

}  // namespace

TEST_F(ExportKeysTest, PublicExportsMatchTheGoldenDocuments) {
  EXPECT_EQ(golden.text("ns_plain"), ExportPublic(nullptr));
  EXPECT_EQ(golden.text("ns_certified"), ExportPublic(&secret));
  // A handle of kind 0 (never opened, or closed) counts as no signer.
  KeyHandle empty{};
  EXPECT_EQ(golden.text("ns_plain"), ExportPublic(&empty));
}

TEST_F(ExportKeysTest, PublicExportTakesTheTimeWhenTheKeyHasNone) {
  pub.created = 0;
  std::string doc = ExportPublic(nullptr);
  KeyHandle reopened{};
  ASSERT_EQ(0, OpenPublicKey(RsarefEngine, doc.data(), static_cast<int>(doc.size()), 0, &reopened, nullptr));
  EXPECT_EQ(golden.number("now"), reopened.created);
  Close(reopened);
}

TEST_F(ExportKeysTest, SecretExportMatchesTheGoldenDocument) {
  // The engine's random bytes become the IV of the protected secret part.
  g_iv = golden.bytes("iv");
  g_ivResult = 8;
  Engine0()->RandomBytes = FixedRandom;
  std::string phrase = golden.text("phrase");
  EXPECT_EQ(golden.text("nm_protected"), ExportSecret(phrase.c_str()));
  EXPECT_EQ(golden.text("nm_clear"), ExportSecret(""));
}

TEST_F(ExportKeysTest, SecretExportFallsBackToSerialAndTimeIv) {
  // What the packet writer makes of a missing IV: the serial and the time.
  KeyMaterial m = golden.Material(5);
  char expected[kKeyDocumentCapacity];
  int n = MakeSecretKeyDocument(expected, sizeof(expected), "phrase", &m, nullptr, 0);
  ASSERT_GT(n, 0);
  struct Case {
    const char* name;
    int result;
    Bytes bytes;
  } cases[] = {
      {"generator failed", 0, {}},
      {"short result over garbage", 4, Bytes(8, 0xEE)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_iv = c.bytes;
    g_ivResult = c.result;
    Engine0()->RandomBytes = FixedRandom;
    EXPECT_EQ(std::string(expected, static_cast<size_t>(n)), ExportSecret("phrase"));
  }
  Engine0()->RandomBytes = nullptr;
  EXPECT_EQ(std::string(expected, static_cast<size_t>(n)), ExportSecret("phrase"));
}

TEST_F(ExportKeysTest, ExportFailures) {
  char out[kKeyDocumentCapacity];
  std::memset(out, 'x', sizeof(out));
  EXPECT_EQ(ERR_NO_MEMORY, ExportSecretKey(out, 300, "phrase", &secret));
  EXPECT_TRUE(IsZero(out, 300)) << "no part of a secret document is left behind";
  EXPECT_EQ(ERR_BAD_KEY, ExportSecretKey(out, sizeof(out), "phrase", &pub));
  EXPECT_EQ(ERR_BAD_KEY, ExportPublicKey(out, sizeof(out), &secret, nullptr));
  EXPECT_EQ(ERR_BAD_ARGUMENT, ExportPublicKey(out, sizeof(out), nullptr, nullptr));
  EXPECT_EQ(ERR_BAD_ARGUMENT, ExportSecretKey(nullptr, 10, "phrase", &secret));

  // A serial the document cannot carry is refused rather than written unreadable.
  pub.serial = 100000000;
  EXPECT_EQ(ERR_BAD_ARGUMENT, ExportPublicKey(out, sizeof(out), &pub, nullptr));
  pub.serial = golden.number("serial");

  KeyHandle signer = secret;
  signer.engine = 9;
  EXPECT_EQ(ERR_BAD_ENGINE, ExportPublicKey(out, sizeof(out), &pub, &signer));
  signer.engine = ReservedEngine;
  EXPECT_EQ(ERR_ENGINE_NOT_READY, ExportPublicKey(out, sizeof(out), &pub, &signer));
  // A public handle cannot certify: the engine's refusal passes through.
  EXPECT_EQ(ERR_BAD_KEY, ExportPublicKey(out, sizeof(out), &pub, &pub));
}

TEST_F(ExportKeysTest, KeyBits) {
  EXPECT_EQ(1024, GetKeyBits(&secret));
  KeyHandle other{};
  other.engine = 9;
  EXPECT_EQ(ERR_BAD_ENGINE, GetKeyBits(&other));
  other.engine = ReservedEngine;
  EXPECT_EQ(ERR_ENGINE_NOT_READY, GetKeyBits(&other));
  // An engine without command 11.
  Engine0()->Control = nullptr;
  EXPECT_EQ(ERR_NOT_SUPPORTED, GetKeyBits(&secret));
}
