#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/files/files.h"
#include "tests/support/temp_dir.h"

namespace {

int EntryCount(const std::string& folder) {
  int count = 0;
  DIR* dir = opendir(folder.c_str());
  while (const dirent* e = readdir(dir)) count += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
  closedir(dir);
  return count;
}

unsigned ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(AtomicWrite, WritesAndReplaces) {
  TempDir dir;
  std::string path = dir.file("pubkeys.key");
  ASSERT_TRUE(WriteFileAtomically(path, "first").ok);
  ASSERT_TRUE(WriteFileAtomically(path, std::string(100000, 'x')).ok);
  FileRead read = ReadWholeFile(path);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.bytes, std::string(100000, 'x'));
  EXPECT_EQ(EntryCount(dir.str()), 1);  // no temporary file left
}

TEST(AtomicWrite, FailureHalfWayLeavesTheOldFile) {
  TempDir dir;
  std::string path = dir.file("secret.key");
  ASSERT_TRUE(WriteFileAtomically(path, "old contents", {.secret = true}).ok);
  for (size_t failAfter : {size_t(0), size_t(1), size_t(4096), size_t(9999)}) {
    WriteFailureSeam seam(failAfter);
    FileResult result = WriteFileAtomically(path, std::string(10000, 'n'), {.secret = true});
    EXPECT_FALSE(result.ok) << failAfter;
    EXPECT_NE(result.error.find("No space left"), std::string::npos) << result.error;
    EXPECT_EQ(ReadFileBytes(path), "old contents") << failAfter;
    EXPECT_EQ(EntryCount(dir.str()), 1) << failAfter;
  }
  // A write that fits under the limit goes through.
  WriteFailureSeam seam(10);
  EXPECT_TRUE(WriteFileAtomically(path, "new", {.secret = true}).ok);
  EXPECT_EQ(ReadFileBytes(path), "new");
}

TEST(AtomicWrite, FailureOfANewFileLeavesNothing) {
  TempDir dir;
  WriteFailureSeam seam(3);
  EXPECT_FALSE(WriteFileAtomically(dir.file("random.bin"), std::string(408, 'r')).ok);
  EXPECT_EQ(EntryCount(dir.str()), 0);
}

TEST(AtomicWrite, SecretFilesAre0600AndOthersKeepTheirMode) {
  TempDir dir;
  mode_t old = umask(0);
  ASSERT_TRUE(WriteFileAtomically(dir.file("secret.key"), "s", {.secret = true}).ok);
  EXPECT_EQ(ModeOf(dir.file("secret.key")), 0600u);
  ASSERT_TRUE(WriteFileAtomically(dir.file("new.txt"), "n").ok);
  EXPECT_EQ(ModeOf(dir.file("new.txt")), 0666u);  // 0666 less the umask
  umask(022);
  ASSERT_TRUE(WriteFileAtomically(dir.file("new2.txt"), "n").ok);
  EXPECT_EQ(ModeOf(dir.file("new2.txt")), 0644u);
  ASSERT_EQ(chmod(dir.file("new.txt").c_str(), 0640), 0);
  ASSERT_TRUE(WriteFileAtomically(dir.file("new.txt"), "again").ok);
  EXPECT_EQ(ModeOf(dir.file("new.txt")), 0640u);
  // A secret file replacing a readable one becomes private.
  ASSERT_TRUE(WriteFileAtomically(dir.file("new.txt"), "secret", {.secret = true}).ok);
  EXPECT_EQ(ModeOf(dir.file("new.txt")), 0600u);
  umask(old);
}

TEST(AtomicWrite, RefusesFoldersAndMissingFolders) {
  TempDir dir;
  EXPECT_FALSE(WriteFileAtomically(dir.str(), "x").ok);
  EXPECT_FALSE(WriteFileAtomically(dir.file("missing/file"), "x").ok);
  EXPECT_FALSE(WriteFileAtomically("", "x").ok);
}

TEST(ReadFile, WholeFilesAndTheirFailures) {
  TempDir dir;
  std::string bytes("a\0b\xff", 4);
  WriteFileBytes(dir.file("bin"), bytes);
  FileRead read = ReadWholeFile(dir.file("bin"));
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.bytes, bytes);
  WriteFileBytes(dir.file("empty"), "");
  EXPECT_TRUE(ReadWholeFile(dir.file("empty")).ok);
  FileRead missing = ReadWholeFile(dir.file("missing"));
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("missing"), std::string::npos);
  EXPECT_FALSE(ReadWholeFile(dir.str()).ok);
  SecureBytes secret;
  ASSERT_TRUE(ReadSecretFile(dir.file("bin"), secret).ok);
  EXPECT_EQ(secret.view(), bytes);
  EXPECT_FALSE(ReadSecretFile(dir.file("missing"), secret).ok);
  EXPECT_TRUE(secret.empty());
}

// Devices and pipes could feed a reader without end or keep it waiting; files larger
// than any file the program reads whole are refused before they are read.
TEST(ReadFile, RefusesDevicesPipesAndHugeFiles) {
  TempDir dir;
  FileRead zero = ReadWholeFile("/dev/zero");
  EXPECT_FALSE(zero.ok);
  EXPECT_NE(zero.error.find("not a regular file"), std::string::npos);

  std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(ReadWholeFile(fifo).ok);  // returns at once: no writer is waited for

  std::string huge = dir.file("huge");
  WriteFileBytes(huge, "");
  ASSERT_EQ(truncate(huge.c_str(), off_t(kMaxWholeFileSize) + 1), 0);  // sparse
  FileRead read = ReadWholeFile(huge);
  EXPECT_FALSE(read.ok);
  EXPECT_NE(read.error.find("too large"), std::string::npos);
  ASSERT_EQ(truncate(huge.c_str(), off_t(kMaxWholeFileSize)), 0);
  EXPECT_TRUE(ReadWholeFile(huge).ok);
}

TEST(ReadFile, ProcFilesLongerThanTheirStatedSize) {
  FileRead read = ReadWholeFile("/proc/self/status");
  ASSERT_TRUE(read.ok);
  EXPECT_NE(read.bytes.find("Umask:"), std::string::npos);
}

}  // namespace
