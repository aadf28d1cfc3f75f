#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/file_failure_seam.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> FolderListing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

class AtomicFileWriterTest : public ::testing::Test {
 protected:
  void TearDown() override { SetFileFailurePlan(std::nullopt); }
  TempDir dir_;
};

TEST_F(AtomicFileWriterTest, CommitPlacesTheBytesWithTheModeAskedFor) {
  for (const mode_t mode : {mode_t{0600}, mode_t{0644}, mode_t{0640}}) {
    const std::string path = dir_.file("out.pem");
    AtomicFileWriter file;
    ASSERT_TRUE(file.Open(path, {.mode = mode}));
    ASSERT_TRUE(file.Write("hello ", 6));
    ASSERT_TRUE(file.Write("world", 5));
    // Nothing is at the final place before the commit.
    if (mode == 0600) {
      EXPECT_FALSE(fs::exists(path));
    }
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadFileBytes(path), "hello world");
    EXPECT_EQ(ModeOf(path), mode);
    EXPECT_EQ(FolderListing(dir_.path()), std::vector<std::string>{"out.pem"});
  }
}

TEST_F(AtomicFileWriterTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  const std::string path = dir_.file("key.pem");
  WriteFileBytes(path, "old key");
  for (const long long after : {0LL, 3LL}) {
    SCOPED_TRACE(after);
    FileFailureSeam seam({.failAfterBytes = after, .pathSuffix = "key.pem"});
    {
      AtomicFileWriter file;
      ASSERT_TRUE(file.Open(path, {.secret = true}));
      FileResult written = file.Write("new key material", 16);
      EXPECT_FALSE(written);
      EXPECT_NE(written.error.find("No space left on device"), std::string::npos) << written.error;
      // A commit after a failed write puts nothing in place.
      EXPECT_FALSE(file.Commit());
    }
    EXPECT_EQ(ReadFileBytes(path), "old key");
    EXPECT_EQ(FolderListing(dir_.path()), std::vector<std::string>{"key.pem"});
  }
}

TEST_F(AtomicFileWriterTest, WriteFailureOnlyHitsTheNamedFile) {
  FileFailureSeam seam({.failAfterBytes = 0, .pathSuffix = "other.pem"});
  AtomicFileWriter file;
  ASSERT_TRUE(file.Open(dir_.file("key.pem")));
  EXPECT_TRUE(file.Write("abc", 3));
  EXPECT_TRUE(file.Commit());
  EXPECT_FALSE(seam.Triggered());
}

TEST_F(AtomicFileWriterTest, OpenFailsWhenTheFolderIsAFileOrTheTargetAFolder) {
  WriteFileBytes(dir_.file("plain"), "x");
  AtomicFileWriter file;
  FileResult opened = file.Open(dir_.file("plain") + "/key.pem");
  EXPECT_FALSE(opened);
  EXPECT_EQ(opened.errorNumber, ENOTDIR);
  EXPECT_FALSE(file.IsOpen());

  const std::string taken = dir_.file("taken");
  fs::create_directory(taken);
  WriteFileBytes(taken + "/inside", "kept");
  opened = file.Open(taken);
  EXPECT_FALSE(opened);
  EXPECT_NE(opened.error.find("it is a folder"), std::string::npos) << opened.error;
  EXPECT_EQ(ReadFileBytes(taken + "/inside"), "kept");
  EXPECT_FALSE(file.Open(""));
  EXPECT_FALSE(file.Open(dir_.str() + "/"));
  EXPECT_EQ(FolderListing(dir_.path()), (std::vector<std::string>{"plain", "taken"}));
}

TEST_F(AtomicFileWriterTest, UncommittedFileLeavesNothing) {
  {
    AtomicFileWriter file;
    ASSERT_TRUE(file.Open(dir_.file("new.pem")));
    ASSERT_TRUE(file.Write("abc", 3));
  }
  EXPECT_TRUE(FolderListing(dir_.path()).empty());
}

// Every step (create, write, sync, close, rename, folder sync) fails once in turn: the
// failure is reported with a reason, and the target holds the old bytes or all of the
// new ones; no temporary file stays.
TEST_F(AtomicFileWriterTest, AFailureAtEveryStepIsReported) {
  const std::string path = dir_.file("registry.reg");
  const std::string fresh(20000, 'n');
  long long n = 1;
  for (; n < 100; ++n) {
    WriteFileBytes(path, "old");
    FileFailureSeam seam({.failAtStep = n});
    FileResult result = WriteFileAtomically(path, fresh);
    if (!seam.Triggered()) {
      EXPECT_TRUE(result) << result.error;
      EXPECT_EQ(ReadFileBytes(path), fresh);
      break;
    }
    EXPECT_FALSE(result) << "step " << n;
    EXPECT_NE(result.error.find(path), std::string::npos) << result.error;
    const std::string now = ReadFileBytes(path);
    EXPECT_TRUE(now == "old" || now == fresh) << "step " << n;
    EXPECT_EQ(FolderListing(dir_.path()), std::vector<std::string>{"registry.reg"});
  }
  ASSERT_LT(n, 100) << "the write never finished";
  EXPECT_EQ(n, 7);  // create, write, sync, close, rename, folder sync; the 7th ran clean
}

// Callers that move finished files themselves take the same steps of the seam, so a
// test reaches every move and every folder sync; a disk gone bad fails them all.
TEST_F(AtomicFileWriterTest, MovesAndFolderSyncsAreStepsOfTheSeam) {
  const std::string from = dir_.file("new.key");
  const std::string to = dir_.file("secret.key");
  WriteFileBytes(from, "new");
  {
    FileFailureSeam seam({.failAtStep = 1});
    FileResult moved = RenameFile(from, to);
    EXPECT_FALSE(moved);
    EXPECT_NE(moved.error.find(to), std::string::npos) << moved.error;
    EXPECT_NE(moved.error.find("Input/output error"), std::string::npos) << moved.error;
    EXPECT_TRUE(fs::exists(from));
    EXPECT_FALSE(fs::exists(to));
  }
  {
    FileFailureSeam seam({.failAtStep = 2, .keepsFailing = true});
    EXPECT_TRUE(RenameFile(from, to));
    FileResult synced = SyncFolder(dir_.str());
    EXPECT_FALSE(synced);
    EXPECT_NE(synced.error.find(dir_.str()), std::string::npos) << synced.error;
    EXPECT_FALSE(RenameFile(to, from)) << "every step after the n-th fails too";
    EXPECT_EQ(seam.Steps(), 3);
  }
  EXPECT_EQ(ReadFileBytes(to), "new");
  EXPECT_TRUE(SyncFolder(dir_.str()));
}

// A write that takes nothing (as a device may answer) is a failure, never a loop.
TEST_F(AtomicFileWriterTest, AWriteThatTakesNothingFails) {
  const std::string path = dir_.file("pubkeys.key");
  WriteFileBytes(path, "old");
  FileFailureSeam seam({.failAtStep = 2, .writeTakesNothing = true});
  FileResult result = WriteFileAtomically(path, "new");
  EXPECT_TRUE(seam.Triggered());
  EXPECT_FALSE(result);
  EXPECT_EQ(result.errorNumber, ENOSPC);
  EXPECT_EQ(ReadFileBytes(path), "old");
  EXPECT_EQ(FolderListing(dir_.path()), std::vector<std::string>{"pubkeys.key"});
}

// The check runs on the complete temporary file; when it fails, the old file stays.
TEST_F(AtomicFileWriterTest, AFailedCheckKeepsTheOldFile) {
  const std::string path = dir_.file("secret.key");
  WriteFileBytes(path, "old");
  std::string seen;
  FileResult result = WriteFileAtomically(
      path, "new", {.secret = true, .verify = [&](const std::string& temporary) {
                      seen = ReadFileBytes(temporary);
                      return FileResult::Failure("does not read back");
                    }});
  EXPECT_FALSE(result);
  EXPECT_EQ(result.error, "does not read back");
  EXPECT_EQ(seen, "new");
  EXPECT_EQ(ReadFileBytes(path), "old");
  EXPECT_EQ(FolderListing(dir_.path()), std::vector<std::string>{"secret.key"});
}

// A target kept as a symbolic link elsewhere: the file it names is replaced, in its own
// folder, and the link stays a link. Chains and relative links are followed.
TEST_F(AtomicFileWriterTest, ASymbolicLinkIsFollowedAndKept) {
  fs::create_directory(dir_.file("elsewhere"));
  fs::create_directory(dir_.file("here"));
  const std::string real = dir_.file("elsewhere/registry.reg");
  WriteFileBytes(real, "old");
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  fs::create_symlink("../elsewhere/registry.reg", dir_.file("here/middle.reg"));
  fs::create_symlink("middle.reg", dir_.file("here/registry.reg"));

  ASSERT_TRUE(WriteFileAtomically(dir_.file("here/registry.reg"), "new"));
  EXPECT_TRUE(fs::is_symlink(dir_.file("here/registry.reg")));
  EXPECT_TRUE(fs::is_symlink(dir_.file("here/middle.reg")));
  EXPECT_EQ(ReadFileBytes(real), "new");
  EXPECT_EQ(ModeOf(real), 0640u);
  EXPECT_EQ(FolderListing(dir_.file("elsewhere")), std::vector<std::string>{"registry.reg"});

  // A link to a file not yet there makes that file.
  fs::create_symlink(dir_.file("elsewhere/later.reg"), dir_.file("here/later.reg"));
  ASSERT_TRUE(WriteFileAtomically(dir_.file("here/later.reg"), "made"));
  EXPECT_TRUE(fs::is_symlink(dir_.file("here/later.reg")));
  EXPECT_EQ(ReadFileBytes(dir_.file("elsewhere/later.reg")), "made");

  // A loop of links is refused.
  fs::create_symlink("loop-b", dir_.file("here/loop-a"));
  fs::create_symlink("loop-a", dir_.file("here/loop-b"));
  FileResult looped = WriteFileAtomically(dir_.file("here/loop-a"), "x");
  EXPECT_FALSE(looped);
  EXPECT_EQ(looped.errorNumber, ELOOP);
}

TEST_F(AtomicFileWriterTest, ModesFollowTheUmaskUnlessSecretOrAsked) {
  mode_t old = umask(027);
  ASSERT_TRUE(WriteFileAtomically(dir_.file("plain"), "p"));
  EXPECT_EQ(ModeOf(dir_.file("plain")), 0640u);
  ASSERT_TRUE(WriteFileAtomically(dir_.file("secret"), "s", {.secret = true}));
  EXPECT_EQ(ModeOf(dir_.file("secret")), 0600u);
  ASSERT_TRUE(WriteFileAtomically(dir_.file("asked"), "a", {.mode = 0644}));
  EXPECT_EQ(ModeOf(dir_.file("asked")), 0644u);
  umask(old);
}

TEST_F(AtomicFileWriterTest, AWriteRemovesOnlyTheAbandonedTemporariesOfItsOwnFile) {
  fs::create_directory(dir_.file("elsewhere"));
  fs::create_directory(dir_.file("here"));
  fs::create_symlink("../elsewhere/pubkeys.key", dir_.file("here/pubkeys.key"));
  const std::vector<std::string> abandoned = {"elsewhere/.pubkeys.key.tmp-a1B2c3", "elsewhere/.pubkeys.key.tmp-ZZZZZZ"};
  // Beside them, files of the user's and of other files' writes, whatever their names.
  const std::vector<std::string> others = {
      "here/.pubkeys.key.tmp-a1B2c3",     // beside the link, not beside the file written
      "elsewhere/.secret.key.tmp-a1B2c3",  // another file's
      "elsewhere/.pubkeys.key.tmp-1",      // not the writer's shape
      "elsewhere/.pubkeys.key.tmp-backup2",
      "elsewhere/pubkeys.key.tmp-a1B2c3",
      "elsewhere/.notes.tmp-backup",
  };
  for (const auto& name : abandoned) WriteFileBytes(dir_.file(name), "cut short");
  for (const auto& name : others) WriteFileBytes(dir_.file(name), "mine");
  // A folder and a link of the writer's shape are nobody's temporary files.
  fs::create_directory(dir_.file("elsewhere/.pubkeys.key.tmp-folder"));
  fs::create_symlink("pubkeys.key", dir_.file("elsewhere/.pubkeys.key.tmp-linked"));

  ASSERT_TRUE(WriteFileAtomically(dir_.file("here/pubkeys.key"), "store"));
  for (const auto& name : abandoned) EXPECT_TRUE(fs::exists(dir_.file(name))) << "only when asked: " << name;

  ASSERT_TRUE(WriteFileAtomically(dir_.file("here/pubkeys.key"), "store", {.removeInterrupted = true}));
  for (const auto& name : abandoned) EXPECT_FALSE(fs::exists(dir_.file(name))) << name;
  for (const auto& name : others) EXPECT_EQ(ReadFileBytes(dir_.file(name)), "mine") << name;
  EXPECT_TRUE(fs::is_directory(dir_.file("elsewhere/.pubkeys.key.tmp-folder")));
  EXPECT_TRUE(fs::is_symlink(dir_.file("elsewhere/.pubkeys.key.tmp-linked")));
  EXPECT_TRUE(fs::is_symlink(dir_.file("here/pubkeys.key")));
  EXPECT_EQ(ReadFileBytes(dir_.file("elsewhere/pubkeys.key")), "store");

  // The same sweep for a caller whose library writes the file.
  WriteFileBytes(dir_.file(abandoned[0]), "cut short");
  RemoveInterruptedWrites(dir_.file("here/pubkeys.key"));
  EXPECT_FALSE(fs::exists(dir_.file(abandoned[0])));
  for (const auto& name : others) EXPECT_TRUE(fs::exists(dir_.file(name))) << name;
}

}  // namespace
