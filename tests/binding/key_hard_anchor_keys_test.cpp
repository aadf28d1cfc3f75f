#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <string>

#include "binding/anchor_cipher.h"
#include "binding/key_hard_anchor.h"
#include "binding/machine_identity.h"
#include "base/file_failure_seam.h"
#include "platform/files/files.h"
#include "signature/keys/key_operations.h"
#include "signature/rsa/rsaref_engine.h"
#include "tests/binding/binding_test_support.h"
#include "tests/platform/machine/fake_sysfs.h"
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

// A failure at every step of writing "secret.key", anchored or plain, is reported and
// leaves the old key byte for byte, or the complete new one that opens.
TEST_F(SecretKeyFiles, AFailureAtEveryStepKeepsTheOldKeyFile) {
  for (bool enabled : {true, false}) {
    long long n = 1;
    for (; n < 100; ++n) {
      WriteFileBytes(path_, "the old key");
      FileFailureSeam seam({.failAtStep = n});
      KeyHardAnchor anchor(enabled);
      int rc = anchor.WriteSecretKeyFile(path_.c_str(), kPhrase, &secret_);
      if (!seam.Triggered()) {
        EXPECT_GT(rc, 0);
        break;
      }
      EXPECT_LE(rc, 0) << "binding " << enabled << ", step " << n;
      if (ReadFileBytes(path_) != "the old key") {
        KeyHardAnchor reader(true);
        EXPECT_EQ(OpenAndCheck(reader), 0) << "binding " << enabled << ", step " << n;
      }
    }
    ASSERT_LT(n, 100) << "the write never finished";
    EXPECT_GE(n, 5) << "binding " << enabled;
    KeyHardAnchor reader(true);
    EXPECT_EQ(OpenAndCheck(reader), 0);
  }
}

// An identity source that cannot be read: nothing is anchored under a partial
// identity, and the old "secret.key" stays as it was and still opens.
TEST_F(SecretKeyFiles, AnUnreadableIdentitySourceLeavesTheOldKey) {
  FakeSysfs tree;
  tree.NvmeDisk("nvme0n1", "nvme0", "MODEL", "SERIAL", "FW");
  MachineSources machine;
  machine.root = tree.root();
  MachineIdentity identity(LinuxIdentitySources(machine));
  ScopedIdentityCollector fake(CheckedIdentityCollector(
      [&identity](char* out, int size, std::string* why) { return identity.Collect(out, size, why); }));
  ASSERT_GT(KeyHardAnchor(true).WriteSecretKeyFile(path_.c_str(), kPhrase, &secret_), 0);
  const std::string old = ReadFileBytes(path_);

  // The disk's serial number is there, but reading it fails (a FIFO in its place is
  // refused as any unreadable attribute is).
  const std::string serial =
      tree.root() + "/sys/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/serial";
  std::filesystem::remove(serial);
  ASSERT_EQ(mkfifo(serial.c_str(), 0600), 0);
  KeyHardAnchor anchor(true);
  EXPECT_EQ(anchor.WriteSecretKeyFile(path_.c_str(), kPhrase, &secret_), -1);
  EXPECT_NE(anchor.LastErrorText().find("nvme0/serial"), std::string::npos)
      << anchor.LastErrorText();
  EXPECT_EQ(ReadFileBytes(path_), old);

  WriteFileBytes(dir_.file("private.pem"), "-----BEGIN PRIVATE KEY-----\n");
  EXPECT_EQ(anchor.AnchorFile(dir_.file("private.pem").c_str()), -1);
  EXPECT_EQ(ReadFileBytes(dir_.file("private.pem")), "-----BEGIN PRIVATE KEY-----\n");

  // Once the source reads again, the old key opens as before.
  std::filesystem::remove(serial);
  WriteFileBytes(serial, "SERIAL\n");
  KeyHardAnchor reader(true);
  EXPECT_EQ(OpenAndCheck(reader), 0);
}

// Opening an anchored key while a source cannot be read fails, and says why.
TEST_F(SecretKeyFiles, OpeningWithAnUnreadableIdentitySourceSaysWhy) {
  ASSERT_GT(KeyHardAnchor(true).WriteSecretKeyFile(path_.c_str(), kPhrase, &secret_), 0);
  ScopedIdentityCollector failing(UnreadableSource("/proc/cpuinfo"));
  KeyHardAnchor anchor(true);
  EXPECT_LT(OpenAndCheck(anchor), 0);
  EXPECT_NE(anchor.LastErrorText().find("/proc/cpuinfo"), std::string::npos)
      << anchor.LastErrorText();
}

// The identity formed for writing differs from the one formed right after (a source
// that changed in between): the new file would not open, so it never replaces the
// old one.
TEST_F(SecretKeyFiles, AFileThatDoesNotReadBackNeverReplacesTheOldOne) {
  int calls = 0;
  ScopedIdentityCollector changing(IdentityCollector([&calls](char* out, int size) {
    ++calls;
    return FixedIdentity(calls == 1 ? kTestIdentity : kOtherIdentity)(out, size);
  }));
  WriteFileBytes(path_, "the old key");
  KeyHardAnchor anchor(true);
  EXPECT_EQ(anchor.WriteSecretKeyFile(path_.c_str(), kPhrase, &secret_), -1);
  EXPECT_NE(anchor.LastErrorText().find("does not read back"), std::string::npos)
      << anchor.LastErrorText();
  EXPECT_EQ(ReadFileBytes(path_), "the old key");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(SecretKeyFiles, NothingIsWrittenWithoutIdentityOrKey) {
  {
    ScopedIdentityCollector none(NoIdentity());
    KeyHardAnchor anchor(true);
    EXPECT_EQ(anchor.WriteSecretKeyFile(path_.c_str(), kPhrase, &secret_), -1);
    EXPECT_EQ(anchor.LastErrorText().rfind("Error call Anchored. str is ampty.", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(path_));
  }
  KeyHandle closed{};
  KeyHardAnchor anchor(true);
  EXPECT_LT(anchor.WriteSecretKeyFile(path_.c_str(), kPhrase, &closed), 0);
  EXPECT_FALSE(std::filesystem::exists(path_));
}

}  // namespace
