#include "binding/key_hard_anchor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

#include "binding/anchor_cipher.h"
#include "base/file_failure_seam.h"
#include "tests/binding/binding_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kPem =
    "-----BEGIN RSA PRIVATE KEY-----\nMIIBOgIBAAJBAK3Vfb5xLOwV7Xw0Q6c\n-----END RSA PRIVATE KEY-----\n";

class KeyHardAnchorFiles : public ::testing::Test {
 protected:
  // Nothing but the file itself stays in the folder: no temporary files left behind.
  size_t FilesInFolder() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.path())) ++n;
    return n;
  }

  ScopedIdentityCollector identity_{FixedIdentity(kTestIdentity)};
  TempDir dir_;
  std::string path_ = dir_.file("private.key");
};

TEST_F(KeyHardAnchorFiles, AnchorsAPlainFileInPlace) {
  WriteFileBytes(path_, kPem);
  KeyHardAnchor anchor(true);
  EXPECT_EQ(anchor.AnchorFile(path_.c_str()), 0);
  std::string anchored = ReadFileBytes(path_);
  EXPECT_EQ(anchored, *MakeAnchoredText(kPem.c_str(), -1));
  EXPECT_EQ(anchored.size(), 2 * AnchoredPlainLength(kPem.size()) + 12);
  EXPECT_EQ(std::filesystem::status(path_).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(FilesInFolder(), 1u);

  auto read = anchor.ReadAnchoredFile(path_.c_str());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->wasAnchored, 1);
  EXPECT_EQ(read->text.view(), kPem);

  // A second anchoring leaves the file as the first wrote it.
  EXPECT_EQ(anchor.AnchorFile(path_.c_str()), 0);
  EXPECT_EQ(ReadFileBytes(path_), anchored);
}

TEST_F(KeyHardAnchorFiles, BindingOffLeavesTheFile) {
  WriteFileBytes(path_, kPem);
  KeyHardAnchor anchor(false);
  EXPECT_EQ(anchor.AnchorFile(path_.c_str()), 0);
  EXPECT_EQ(ReadFileBytes(path_), kPem);
  // Reading recognises an anchored file whatever the flag.
  ASSERT_EQ(KeyHardAnchor(true).AnchorFile(path_.c_str()), 0);
  auto read = anchor.ReadAnchoredFile(path_.c_str());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->text.view(), kPem);
}

TEST_F(KeyHardAnchorFiles, UnreadableFilesAreReportedAndUntouched) {
  struct Case {
    const char* what;
    std::function<std::string(const TempDir&)> make;  // returns the path
    std::string message;                              // with %s for the path
  };
  const Case cases[] = {
      {"missing", [](const TempDir& d) { return d.file("missing.key"); },
       "RawGetFile: error open file \"%s\" for read. errorno:2"},
      {"empty",
       [](const TempDir& d) {
         WriteFileBytes(d.file("empty.key"), "");
         return d.file("empty.key");
       },
       "RawGetFile: file \"%s\" is empty."},
      {"a folder",
       [](const TempDir& d) {
         std::filesystem::create_directory(d.file("folder.key"));
         return d.file("folder.key");
       },
       "RawGetFile: error open file \"%s\" for read. errorno:21"},
      {"far too large for a key file",
       [](const TempDir& d) {
         WriteFileBytes(d.file("huge.key"), "x");
         std::filesystem::resize_file(d.file("huge.key"), 65u << 20);  // sparse
         return d.file("huge.key");
       },
       "RawGetFile: error read file \"%s\""},
  };
  for (const auto& c : cases) {
    std::string path = c.make(dir_);
    KeyHardAnchor anchor(true);
    EXPECT_EQ(anchor.AnchorFile(path.c_str()), -1) << c.what;
    std::string expected = c.message;
    expected.replace(expected.find("%s"), 2, path);
    EXPECT_EQ(anchor.LastErrorText(), expected) << c.what;
    EXPECT_FALSE(anchor.ReadAnchoredFile(path.c_str())) << c.what;
  }
  EXPECT_EQ(ReadFileBytes(dir_.file("empty.key")), "");
}

TEST_F(KeyHardAnchorFiles, ShortFileLikeTheHeaderIsPlainAndGetsAnchored) {
  WriteFileBytes(path_, "HARDANCH");
  KeyHardAnchor anchor(true);
  EXPECT_EQ(anchor.AnchorFile(path_.c_str()), 0);
  auto read = anchor.ReadAnchoredFile(path_.c_str());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->wasAnchored, 1);
  EXPECT_EQ(read->text.view(), "HARDANCH");
}

TEST_F(KeyHardAnchorFiles, WithoutIdentityTheFileIsLeftAlone) {
  WriteFileBytes(path_, kPem);
  ScopedIdentityCollector none(NoIdentity());
  KeyHardAnchor anchor(true);
  EXPECT_EQ(anchor.AnchorFile(path_.c_str()), -1);
  EXPECT_EQ(anchor.LastErrorText().rfind("Error call Anchored. str is ampty.", 0), 0u);
  EXPECT_EQ(ReadFileBytes(path_), kPem);
}

// Reads and the anchored file itself: a FIFO never holds the reader, and a device is
// no file to anchor.
TEST_F(KeyHardAnchorFiles, PipesDevicesAndHugeFilesAreRefusedAtOnce) {
  std::string fifo = dir_.file("fifo.key");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string huge = dir_.file("huge.key");
  WriteFileBytes(huge, "x");
  std::filesystem::resize_file(huge, 100u << 20);  // sparse
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {fifo, "RawGetFile: error open file \"" + fifo + "\" for read. errorno:22"},
      {"/dev/zero", "RawGetFile: error open file \"/dev/zero\" for read. errorno:22"},
      {huge, "RawGetFile: error read file \"" + huge + "\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto started = std::chrono::steady_clock::now();
    KeyHardAnchor anchor(true);
    EXPECT_EQ(anchor.AnchorFile(c.path.c_str()), -1);
    EXPECT_EQ(anchor.LastErrorText(), c.message);
    KeyHandle out{};
    EXPECT_EQ(anchor.OpenSecretKeyFile(0, c.path.c_str(), "phrase", &out), ERR_FILE_OPEN);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  }
}

// A failure at every step of anchoring (reading the plain file, creating, writing,
// syncing, reading back, renaming, syncing the folder) is reported, and leaves either
// the old file byte for byte or the complete anchored one.
TEST_F(KeyHardAnchorFiles, AFailureAtEveryStepKeepsTheOldContentOrTheWholeNewOne) {
  const std::string anchored = *MakeAnchoredText(kPem.c_str(), -1);
  long long n = 1;
  for (; n < 100; ++n) {
    WriteFileBytes(path_, kPem);
    FileFailureSeam seam({.failAtStep = n});
    KeyHardAnchor anchor(true);
    int rc = anchor.AnchorFile(path_.c_str());
    if (!seam.Triggered()) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(ReadFileBytes(path_), anchored);
      break;
    }
    EXPECT_LT(rc, 0) << "step " << n;
    EXPECT_FALSE(anchor.LastErrorText().empty()) << "step " << n;
    std::string now = ReadFileBytes(path_);
    EXPECT_TRUE(now == kPem || now == anchored) << "step " << n;
    EXPECT_EQ(FilesInFolder(), 1u) << "step " << n;
  }
  ASSERT_LT(n, 100) << "the anchoring never finished";
  EXPECT_GE(n, 8);  // the steps above were all reached
}

TEST_F(KeyHardAnchorFiles, WriteFailuresGiveTheirMessages) {
  struct Case {
    const char* what;
    FileFailurePlan plan;
    int result;
    const char* message;
  };
  const Case cases[] = {
      {"disk full midway", {.failAfterBytes = 100}, -2,
       "RawSetFile: error write to file \"%s\". error:28"},
      // Steps 1 and 2 open and read the plain file; the 3rd creates the new one.
      {"temporary file not created", {.failAtStep = 3}, -1,
       "RawSetFile: error open file \"%s\" for write. error:5"},
  };
  for (const auto& c : cases) {
    WriteFileBytes(path_, kPem);
    FileFailureSeam seam(c.plan);
    KeyHardAnchor anchor(true);
    EXPECT_EQ(anchor.AnchorFile(path_.c_str()), c.result) << c.what;
    std::string expected = c.message;
    expected.replace(expected.find("%s"), 2, path_);
    EXPECT_EQ(anchor.LastErrorText(), expected) << c.what;
    EXPECT_EQ(ReadFileBytes(path_), kPem) << c.what;
  }
}

TEST_F(KeyHardAnchorFiles, RawSetFileReportsAMissingFolderOrAFolderInTheWay) {
  KeyHardAnchor anchor(true);
  std::string missing = dir_.file("no-such-folder/secret.key");
  EXPECT_EQ(anchor.RawSetFile(missing.c_str(), "x", 1), -1);
  EXPECT_EQ(anchor.LastErrorText(), "RawSetFile: error open file \"" + missing + "\" for write. error:2");

  std::filesystem::create_directory(dir_.file("taken"));
  EXPECT_EQ(anchor.RawSetFile(dir_.file("taken").c_str(), "x", 1), -1);
  EXPECT_TRUE(std::filesystem::is_directory(dir_.file("taken")));
  EXPECT_EQ(FilesInFolder(), 1u);

  EXPECT_EQ(anchor.RawSetFile(path_.c_str(), "new content", 11), 0);
  EXPECT_EQ(ReadFileBytes(path_), "new content");
}

TEST(KeyHardAnchor, FormatErrorReplacesAndKeepsOnEmptyMessages) {
  KeyHardAnchor anchor(true);
  EXPECT_EQ(anchor.LastErrorText(), "");
  EXPECT_EQ(anchor.WasAnchored(), 0);
  anchor.FormatError("first %d", 1);
  anchor.FormatError("second %s", "message");
  EXPECT_EQ(anchor.LastErrorText(), "second message");
  anchor.FormatError("%s", "");
  EXPECT_EQ(anchor.LastErrorText(), "second message");
}

}  // namespace
