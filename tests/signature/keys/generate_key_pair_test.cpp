#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "fake_engine.h"
#include "keys_test_support.h"
#include "signature/frame/radix64.h"
#include "signature/keys/key_operations.h"
#include "tests/support/temp_dir.h"

namespace {

class GenerateKeyPairTest : public KeyLibraryTest {
 protected:
  void SetUp() override {
    KeyLibraryTest::SetUp();
    InstallFakeEngine();
    std::memset(&secret, 0x5A, sizeof(secret));
    std::memset(&pub, 0x5A, sizeof(pub));
  }
  std::string Card(const char* userId, uint32_t serial) {
    char card[kKeyCardCapacity];
    int n = MakeKeyCard(card, sizeof(card), userId, serial);
    EXPECT_GT(n, 0);
    return std::string(card, static_cast<size_t>(n));
  }

  KeyHandle secret, pub;
  TempDir dir;
};

}  // namespace

TEST_F(GenerateKeyPairTest, FillsBothHandlesForTheEngine) {
  ASSERT_EQ(0, GenerateKeyPair(OpensslEngine, 4242, "a-user-identifier-of-25ch", &secret, &pub, 1024));
  EXPECT_EQ(1, g_fake.creates);
  EXPECT_EQ(1024, g_fake.bits);
  for (const KeyHandle* seen : {&g_fake.secretSeen, &g_fake.publicSeen}) {
    EXPECT_EQ(OpensslEngine, seen->engine);
    EXPECT_EQ(4242u, seen->serial);
    EXPECT_STREQ("a-user-identifier-of", seen->userId) << "20 characters at most";
    EXPECT_EQ(0u, seen->flags);
    EXPECT_EQ(0u, seen->created);
  }
  EXPECT_EQ(KeyKindSecret, g_fake.secretSeen.kind);
  EXPECT_EQ(KeyKindPublic, g_fake.publicSeen.kind);
  EXPECT_EQ(0, CloseKey(&secret));
  EXPECT_EQ(0, CloseKey(&pub));
}

TEST_F(GenerateKeyPairTest, AFailedGenerationReleasesBothHandles) {
  g_fake.createResult = ERR_KEYGEN_FAILED;
  EXPECT_EQ(ERR_KEYGEN_FAILED, GenerateKeyPair(OpensslEngine, 1, "u", &secret, &pub, 1024));
  EXPECT_EQ(2, g_fake.frees);
  EXPECT_TRUE(IsZeroHandle(secret));
  EXPECT_TRUE(IsZeroHandle(pub));
}

TEST_F(GenerateKeyPairTest, TakesSerialAndIdentifierFromTheCard) {
  const std::string card = Card("card-owner", 777);
  ASSERT_EQ(0, GenerateKeyPairFromCard(OpensslEngine, card.c_str(), -1, &secret, &pub, 2048));
  EXPECT_EQ(777u, g_fake.secretSeen.serial);
  EXPECT_STREQ("card-owner", g_fake.publicSeen.userId);
  EXPECT_EQ(2048, g_fake.bits);
  (void)CloseKey(&secret);
  (void)CloseKey(&pub);

  std::string bad = card;
  bad[bad.size() - 1] = bad.back() == 'A' ? 'B' : 'A';
  std::memset(&secret, 0x5A, sizeof(secret));
  EXPECT_EQ(ERR_BAD_KEY_CARD, GenerateKeyPairFromCard(OpensslEngine, bad.data(), static_cast<int>(bad.size()), &secret, &pub, 1024));
  EXPECT_TRUE(IsZeroHandle(secret));
  EXPECT_TRUE(IsZeroHandle(pub));
  EXPECT_EQ(1, g_fake.creates);
}

TEST_F(GenerateKeyPairTest, CardFiles) {
  const std::string card = Card("file-owner", 31);
  WriteFileBytes(dir.file("ok.dat"), card);
  WriteFileBytes(dir.file("empty.dat"), "");
  WriteFileBytes(dir.file("long.dat"), std::string(1024 - card.size() + 1, '\n') + card);
  struct Case {
    const char* file;
    int expected;
  } cases[] = {
      {"ok.dat", 0},
      {"missing.dat", ERR_FILE_OPEN},
      {"empty.dat", ERR_FILE_READ},
      {"long.dat", ERR_BAD_KEY_CARD},  // its last byte lies beyond the 1024 read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::memset(&secret, 0x5A, sizeof(secret));
    std::memset(&pub, 0x5A, sizeof(pub));
    EXPECT_EQ(c.expected, GenerateKeyPairFromCardFile(OpensslEngine, dir.file(c.file).c_str(), &secret, &pub, 1024));
    if (c.expected == 0) {
      EXPECT_EQ(31u, secret.serial);
      EXPECT_STREQ("file-owner", pub.userId);
      (void)CloseKey(&secret);
      (void)CloseKey(&pub);
    } else {
      EXPECT_TRUE(IsZeroHandle(secret));
      EXPECT_TRUE(IsZeroHandle(pub));
    }
  }
}

TEST_F(GenerateKeyPairTest, EntryChecks) {
  const std::string card = Card("x", 1);
  EXPECT_EQ(ERR_BAD_ENGINE, GenerateKeyPair(7, 1, "u", &secret, &pub, 1024));
  EXPECT_TRUE(IsZeroHandle(secret));
  EXPECT_EQ(ERR_ENGINE_NOT_READY, GenerateKeyPair(ReservedEngine, 1, "u", &secret, &pub, 1024));
  EXPECT_EQ(ERR_ENGINE_NOT_READY, GenerateKeyPairFromCard(ReservedEngine, card.c_str(), -1, &secret, &pub, 1024));
  EngineRecordForTesting(OpensslEngine)->CreateKeyPair = nullptr;
  EXPECT_EQ(ERR_NOT_SUPPORTED, GenerateKeyPair(OpensslEngine, 1, "u", &secret, &pub, 1024));
  EXPECT_EQ(ERR_BAD_ARGUMENT, GenerateKeyPair(RsarefEngine, 1, nullptr, &secret, &pub, 1024));
  EXPECT_EQ(ERR_BAD_ARGUMENT, GenerateKeyPair(RsarefEngine, 1, "u", &secret, nullptr, 1024));
}

TEST_F(GenerateKeyPairTest, SoftwareEngineSizes) {
  // Engine 0 takes 508 to 2048 bits; a small key is quick enough for a unit test.
  const uint8_t seed[16] = {1, 2, 3};
  SeedRsarefPoolForTesting(seed, sizeof(seed));
  EXPECT_EQ(ERR_BAD_LENGTH, GenerateKeyPair(RsarefEngine, 1, "u", &secret, &pub, 507));
  EXPECT_TRUE(IsZeroHandle(secret));
  EXPECT_EQ(ERR_BAD_LENGTH, GenerateKeyPair(RsarefEngine, 1, "u", &secret, &pub, 2049));
  ASSERT_EQ(0, GenerateKeyPair(RsarefEngine, 1, "u", &secret, &pub, 512));
  EXPECT_EQ(512, GetKeyBits(&secret));
  EXPECT_EQ(512, GetKeyBits(&pub));
  char doc[kKeyDocumentCapacity];
  EXPECT_GT(ExportSecretKey(doc, sizeof(doc), "Phrase-1!", &secret), 0);
  KeyHandle reopened{};
  EXPECT_EQ(0, OpenSecretKey(RsarefEngine, doc, -1, "Phrase-1!", &reopened));
  Close(reopened);
  EXPECT_EQ(0, CloseKey(&secret));
  EXPECT_EQ(0, CloseKey(&pub));
}
