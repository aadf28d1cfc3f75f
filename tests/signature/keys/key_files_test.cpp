#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "keys_test_support.h"
#include "platform/files/files.h"
#include "signature/frame/radix64.h"
#include "signature/keys/key_operations.h"
#include "tests/support/temp_dir.h"

namespace {

class SecretKeyFileTest : public KeyLibraryTest {
 protected:
  void SetUp() override {
    KeyLibraryTest::SetUp();
    LoadGolden(&secret, nullptr);
    path = dir.file("secret.key");
  }
  void TearDown() override {
    Close(secret);
    KeyLibraryTest::TearDown();
  }

  TempDir dir;
  std::string path;
  KeyHandle secret{};
};

}  // namespace

TEST_F(SecretKeyFileTest, StoresTheDocumentAndALineEndPrivately) {
  const mode_t saved = umask(0);
  int written = StoreSecretKeyToFile(path.c_str(), "Phrase-1!", &secret);
  umask(saved);
  const std::string file = ReadFileBytes(path);
  ASSERT_GT(written, 0);
  EXPECT_EQ(static_cast<size_t>(written), file.size());
  EXPECT_EQ("\r\nEND SIGNATURE\r\n", file.substr(file.size() - 17));
  struct stat st {};
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);

  KeyHandle reopened{};
  ASSERT_EQ(0, OpenSecretKeyFromFile(RsarefEngine, path.c_str(), "Phrase-1!", &reopened));
  EXPECT_EQ(secret.serial, reopened.serial);
  EXPECT_STREQ(secret.userId, reopened.userId);
  Close(reopened);
  EXPECT_EQ(ERR_WRONG_PHRASE, OpenSecretKeyFromFile(RsarefEngine, path.c_str(), "Phrase-2!", &reopened));
}

TEST_F(SecretKeyFileTest, FailuresKeepTheOldFile) {
  WriteFileBytes(path, "the old key");
  {
    WriteFailureSeam seam(10);
    EXPECT_EQ(ERR_FILE_WRITE, StoreSecretKeyToFile(path.c_str(), "Phrase-1!", &secret));
  }
  EXPECT_EQ("the old key", ReadFileBytes(path));
  KeyHandle pub{};
  LoadGolden(nullptr, &pub);
  EXPECT_EQ(ERR_BAD_KEY, StoreSecretKeyToFile(path.c_str(), "Phrase-1!", &pub));
  Close(pub);
  EXPECT_EQ("the old key", ReadFileBytes(path));
  EXPECT_EQ(ERR_FILE_CREATE, StoreSecretKeyToFile(dir.file("missing/secret.key").c_str(), "x", &secret));
  EXPECT_EQ(ERR_FILE_CREATE, StoreSecretKeyToFile(dir.str().c_str(), "x", &secret));
  EXPECT_FALSE(PathExists(dir.file("missing")));
}

TEST(KeyCardFileTest, WritesAndReadsKeyCards) {
  TempDir dir;
  const std::string path = dir.file("owner.dat");
  char card[kKeyCardCapacity];
  int length = MakeKeyCard(card, sizeof(card), "abc", 1);
  ASSERT_GT(length, 0);
  EXPECT_EQ("Version: 01\r\nUser ID: abc\r\nUser Key: 1\r\n=E2Wi", std::string(card, static_cast<size_t>(length)));
  char tooSmall[kKeyCardCapacity];
  EXPECT_EQ(0, MakeKeyCard(tooSmall, length, "abc", 1));

  EXPECT_EQ(length, StoreKeyCardToFile(path.c_str(), "abc", 1));
  EXPECT_EQ(std::string(card, static_cast<size_t>(length)), ReadFileBytes(path));
  uint32_t serial = 9;
  char userId[21];
  EXPECT_EQ(0, ReadKeyParamsFile(path.c_str(), &serial, userId));
  EXPECT_EQ(1u, serial);
  EXPECT_STREQ("abc", userId);

  // A card that does not fit in 512 characters writes nothing.
  const std::string longId(500, 'x');
  EXPECT_EQ(0, StoreKeyCardToFile(dir.file("long.dat").c_str(), longId.c_str(), 1));
  EXPECT_FALSE(PathExists(dir.file("long.dat")));

  struct Case {
    const char* name;
    std::string content;  // empty name: no file
    int expected;
  } cases[] = {
      {"missing", "", ERR_FILE_OPEN},
      {"empty", "", ERR_BAD_KEY_CARD},
      {"line end after the checksum", std::string(card, static_cast<size_t>(length)) + "\r\n", ERR_BAD_KEY_CARD},
      // Only the first 256 bytes are read, which cuts this card's checksum off.
      {"beyond the window", std::string(300, ' ') + std::string(card, static_cast<size_t>(length)), ERR_BAD_KEY_CARD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.file(c.name);
    if (std::string(c.name) != "missing") WriteFileBytes(file, c.content);
    serial = 9;
    std::strcpy(userId, "left over");
    EXPECT_EQ(c.expected, ReadKeyParamsFile(file.c_str(), &serial, userId));
    EXPECT_EQ(0u, serial);
    EXPECT_STREQ("", userId);
  }
  EXPECT_EQ(ERR_BAD_ARGUMENT, ReadKeyParamsFile(path.c_str(), nullptr, userId));
  EXPECT_EQ(ERR_FILE_CREATE, StoreKeyCardToFile(dir.file("no/folder.dat").c_str(), "abc", 1));
}
