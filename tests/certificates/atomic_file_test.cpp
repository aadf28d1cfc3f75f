#include "certificates/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/certificates/keylib_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using keylib_test::FileMode;

std::vector<std::string> FolderListing(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class AtomicFileTest : public ::testing::Test {
 protected:
  void TearDown() override { Keylib::SetWriteFailureForTesting(std::nullopt); }
  TempDir dir_;
};

TEST_F(AtomicFileTest, CommitPlacesTheBytesWithTheMode) {
  for (const mode_t mode : {mode_t{0600}, mode_t{0644}}) {
    const std::string path = dir_.file("out.pem");
    Keylib::AtomicFile file;
    ASSERT_TRUE(file.Open(path, mode));
    ASSERT_TRUE(file.Write("hello ", 6));
    ASSERT_TRUE(file.Write("world", 5));
    // Nothing is at the final place before the commit.
    if (mode == 0600) {
      EXPECT_FALSE(std::filesystem::exists(path));
    }
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadFileBytes(path), "hello world");
    EXPECT_EQ(FileMode(path), static_cast<int>(mode));
    EXPECT_EQ(FolderListing(dir_), std::vector<std::string>{"out.pem"});
  }
}

TEST_F(AtomicFileTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  const std::string path = dir_.file("key.pem");
  WriteFileBytes(path, "old key");
  for (const size_t after : {size_t{0}, size_t{3}}) {
    SCOPED_TRACE(after);
    Keylib::SetWriteFailureForTesting(Keylib::WriteFailure{"key.pem", after});
    {
      Keylib::AtomicFile file;
      ASSERT_TRUE(file.Open(path, 0600));
      EXPECT_FALSE(file.Write("new key material", 16));
    }
    EXPECT_EQ(ReadFileBytes(path), "old key");
    EXPECT_EQ(FolderListing(dir_), std::vector<std::string>{"key.pem"});
  }
}

TEST_F(AtomicFileTest, WriteFailureOnlyHitsTheNamedFile) {
  Keylib::SetWriteFailureForTesting(Keylib::WriteFailure{"other.pem", 0});
  Keylib::AtomicFile file;
  ASSERT_TRUE(file.Open(dir_.file("key.pem"), 0600));
  EXPECT_TRUE(file.Write("abc", 3));
  EXPECT_TRUE(file.Commit());
}

TEST_F(AtomicFileTest, OpenFailsWhenTheFolderIsAFile) {
  WriteFileBytes(dir_.file("plain"), "x");
  Keylib::AtomicFile file;
  EXPECT_FALSE(file.Open(dir_.file("plain") + "/key.pem", 0600));
  EXPECT_FALSE(file.is_open());
}

TEST_F(AtomicFileTest, FailedRenameLeavesNoTemporary) {
  const std::string path = dir_.file("taken");
  std::filesystem::create_directory(path);
  WriteFileBytes(path + "/inside", "kept");
  Keylib::AtomicFile file;
  ASSERT_TRUE(file.Open(path, 0600));
  ASSERT_TRUE(file.Write("abc", 3));
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(FolderListing(dir_), std::vector<std::string>{"taken"});
  EXPECT_EQ(ReadFileBytes(path + "/inside"), "kept");
}

TEST_F(AtomicFileTest, UncommittedFileLeavesNothing) {
  {
    Keylib::AtomicFile file;
    ASSERT_TRUE(file.Open(dir_.file("new.pem"), 0600));
    ASSERT_TRUE(file.Write("abc", 3));
  }
  EXPECT_TRUE(FolderListing(dir_).empty());
}

}  // namespace
