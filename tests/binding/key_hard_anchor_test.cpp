#include "binding/key_hard_anchor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "binding/anchor_cipher.h"
#include "binding/raw_file_ops.h"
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
  EXPECT_EQ(anchor.LastErrorText(), "Error call Anchored. str is ampty.");
  EXPECT_EQ(ReadFileBytes(path_), kPem);
}

// Write seams: each replaces one system call with one that fails as a full disk, a
// read-only folder or a failing device would.
RawFileOps Failing(const std::string& call, int error, size_t bytesBeforeFailing = 0) {
  RawFileOps ops = SystemRawFileOps();
  auto budget = std::make_shared<size_t>(bytesBeforeFailing);
  if (call == "open") {
    ops.open = [error](const char*, int, mode_t) { errno = error; return -1; };
  } else if (call == "write") {
    ops.write = [error, budget](int fd, const void* data, size_t size) -> ssize_t {
      if (*budget == 0) {
        errno = error;
        return -1;
      }
      size_t part = std::min(size, *budget);
      *budget -= part;
      return ::write(fd, data, part);
    };
  } else if (call == "fsync") {
    ops.fsync = [error](int) { errno = error; return -1; };
  } else if (call == "rename") {
    ops.rename = [error](const char*, const char*) { errno = error; return -1; };
  }
  return ops;
}

TEST_F(KeyHardAnchorFiles, FailedWritesKeepTheOldContent) {
  struct Case {
    const char* call;
    int error;
    size_t bytes;
    int result;
    const char* message;
  };
  const Case cases[] = {
      {"open", EACCES, 0, -1, "RawSetFile: error open file \"%s\" for write. error:13"},  // read-only folder
      {"write", ENOSPC, 100, -2, "RawSetFile: error write to file \"%s\". error:28"},     // disk full midway
      {"write", EIO, 0, -2, "RawSetFile: error write to file \"%s\". error:5"},
      {"fsync", EIO, 0, -2, "RawSetFile: error write to file \"%s\". error:5"},
      {"rename", EBUSY, 0, -1, "RawSetFile: error open file \"%s\" for write. error:16"},
  };
  for (const auto& c : cases) {
    WriteFileBytes(path_, kPem);
    ScopedRawFileOps seam(Failing(c.call, c.error, c.bytes));
    KeyHardAnchor anchor(true);
    EXPECT_EQ(anchor.AnchorFile(path_.c_str()), c.result) << c.call;
    std::string expected = c.message;
    expected.replace(expected.find("%s"), 2, path_);
    EXPECT_EQ(anchor.LastErrorText(), expected) << c.call;
    EXPECT_EQ(ReadFileBytes(path_), kPem) << c.call;
    EXPECT_EQ(FilesInFolder(), 1u) << c.call;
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
