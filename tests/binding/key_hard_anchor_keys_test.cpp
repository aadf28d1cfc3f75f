#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "binding/anchor_cipher.h"
#include "binding/key_hard_anchor.h"
#include "binding/raw_file_ops.h"
#include "platform/files/files.h"
#include "signature/keys/key_operations.h"
#include "signature/rsa/rsaref_engine.h"
#include "tests/binding/binding_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr char kPhrase[] = "Phrase-1!";

// The library over engine 0 with one small key pair, made once for the suite.
class SecretKeyFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static const EngineSetup kEngines[] = {{RsarefEngine, InitRsarefEngine, DoneRsarefEngine}};
    CryptoLibInitWith(kEngines);
    ASSERT_EQ(GenerateKeyPair(RsarefEngine, 20240501, "binding-user", &secret_, &public_, 512), 0);
  }
  static void TearDownTestSuite() {
    (void)CloseKey(&secret_);
    (void)CloseKey(&public_);
    CryptoLibDone();
  }

  // Opens the file and checks that the key is the suite's; returns the open result.
  int OpenAndCheck(KeyHardAnchor& anchor, const char* phrase = kPhrase) {
    KeyHandle opened{};
    int rc = anchor.OpenSecretKeyFile(RsarefEngine, path_.c_str(), phrase, &opened);
    if (rc == 0) {
      EXPECT_EQ(opened.kind, KeyKindSecret);
      EXPECT_EQ(opened.serial, secret_.serial);
      EXPECT_STREQ(opened.userId, "binding-user");
      (void)CloseKey(&opened);
    }
    return rc;
  }

  static inline KeyHandle secret_{};
  static inline KeyHandle public_{};
  ScopedIdentityCollector identity_{FixedIdentity(kTestIdentity)};
  TempDir dir_;
  std::string path_ = dir_.file("secret.key");
};

TEST_F(SecretKeyFiles, BindingOffWritesThePlainDocument) {
  KeyHardAnchor anchor(false);
  int n = anchor.WriteSecretKeyFile(path_.c_str(), kPhrase, &secret_);
  std::string file = ReadFileBytes(path_);
  ASSERT_GT(n, 0);
  EXPECT_EQ(static_cast<size_t>(n), file.size());
  EXPECT_EQ(file.substr(file.size() - 2), "\r\n");
  EXPECT_NE(file.substr(0, 10), "HARDANCHOR");

  for (bool enabled : {false, true}) {
    KeyHardAnchor reader(enabled);
    EXPECT_EQ(OpenAndCheck(reader), 0);
    EXPECT_EQ(reader.WasAnchored(), 0);
  }
}

TEST_F(SecretKeyFiles, BindingOnWritesTheAnchoredDocumentThatOnlyThisComputerOpens) {
  KeyHardAnchor anchor(true);
  int n = anchor.WriteSecretKeyFile(path_.c_str(), kPhrase, &secret_);
  ASSERT_GT(n, 0);
  std::string file = ReadFileBytes(path_);
  EXPECT_EQ(file.substr(0, 11), "HARDANCHOR\n");
  EXPECT_EQ(file.size(), 2 * AnchoredPlainLength(n) + 12);  // the document without CR LF
  EXPECT_EQ(std::filesystem::status(path_).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // Opening recognises the header whatever the flag.
  for (bool enabled : {true, false}) {
    KeyHardAnchor reader(enabled);
    EXPECT_EQ(OpenAndCheck(reader), 0);
    EXPECT_EQ(reader.WasAnchored(), 1);
  }
  KeyHardAnchor reader(true);
  EXPECT_EQ(OpenAndCheck(reader, "Phrase-2!"), ERR_WRONG_PHRASE);

  ScopedIdentityCollector other(FixedIdentity(kOtherIdentity));
  int rc = OpenAndCheck(reader);
  EXPECT_LT(rc, 0);
  EXPECT_NE(rc, ERR_FILE_OPEN);
  EXPECT_EQ(ReadFileBytes(path_), file);  // opening changes no file
}

TEST_F(SecretKeyFiles, FilesThatYieldNoKey) {
  KeyHardAnchor anchor(true);
  EXPECT_EQ(OpenAndCheck(anchor), ERR_FILE_OPEN);  // missing
  EXPECT_EQ(anchor.LastErrorText(), "RawGetFile: error open file \"" + path_ + "\" for read. errorno:2");

  WriteFileBytes(path_, "");
  EXPECT_EQ(OpenAndCheck(anchor), ERR_FILE_OPEN);
  EXPECT_EQ(anchor.LastErrorText(), "RawGetFile: file \"" + path_ + "\" is empty.");
  EXPECT_EQ(anchor.WasAnchored(), 0);

  // An anchored file whose text is empty reaches the library, which refuses it.
  WriteFileBytes(path_, "HARDANCHOR\n\n");
  int rc = OpenAndCheck(anchor);
  EXPECT_LT(rc, 0);
  EXPECT_NE(rc, ERR_FILE_OPEN);
  EXPECT_EQ(anchor.WasAnchored(), 1);
}

TEST_F(SecretKeyFiles, FailedWritesKeepTheOldKeyFile) {
  struct Case {
    const char* what;
    bool enabled;
    int expected;
  };
  const Case cases[] = {
      {"read-only folder, binding on", true, ERR_FILE_CREATE},
      {"disk full, binding on", true, ERR_FILE_WRITE},
      {"disk full, binding off", false, ERR_FILE_WRITE},
  };
  for (const auto& c : cases) {
    WriteFileBytes(path_, "the old key");
    RawFileOps ops = SystemRawFileOps();
    if (c.expected == ERR_FILE_CREATE) {
      ops.open = [](const char*, int, mode_t) { errno = EACCES; return -1; };
    } else {
      ops.write = [](int, const void*, size_t) -> ssize_t { errno = ENOSPC; return -1; };
    }
    ScopedRawFileOps seam(ops);
    WriteFailureSeam filesSeam(10);  // the key library's own writes
    KeyHardAnchor anchor(c.enabled);
    EXPECT_EQ(anchor.WriteSecretKeyFile(path_.c_str(), kPhrase, &secret_), c.expected) << c.what;
    EXPECT_EQ(ReadFileBytes(path_), "the old key") << c.what;
  }
}

TEST_F(SecretKeyFiles, NothingIsWrittenWithoutIdentityOrKey) {
  {
    ScopedIdentityCollector none(NoIdentity());
    KeyHardAnchor anchor(true);
    EXPECT_EQ(anchor.WriteSecretKeyFile(path_.c_str(), kPhrase, &secret_), -1);
    EXPECT_EQ(anchor.LastErrorText(), "Error call Anchored. str is ampty.");
    EXPECT_FALSE(std::filesystem::exists(path_));
  }
  KeyHandle closed{};
  KeyHardAnchor anchor(true);
  EXPECT_LT(anchor.WriteSecretKeyFile(path_.c_str(), kPhrase, &closed), 0);
  EXPECT_FALSE(std::filesystem::exists(path_));
}

}  // namespace
