#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files/files.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(CreateFolders, MakesEveryMissingComponent) {
  TempDir dir;
  struct Case {
    std::string path;      // relative to the temporary folder unless absolute
    bool absolute;
    bool ok;
    std::string mustExist;  // relative
  } const cases[] = {
      {"a", false, true, "a"},
      {"a/b/c", false, true, "a/b/c"},
      {"a/b/c", false, true, "a/b/c"},  // all there already
      {"d//e/", false, true, "d/e"},
      {"f/./g/../h", false, true, "f/h"},
      {"x/y", true, true, "x/y"},        // absolute path
      {"file/sub", false, false, ""},    // a file in the way
      {"", false, false, ""},
  };
  WriteFileBytes(dir.file("file"), "data");
  std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  for (const Case& c : cases) {
    std::string path = c.absolute ? dir.file(c.path) : c.path;
    if (c.path.empty()) path.clear();
    FileResult result = CreateFolders(path);
    EXPECT_EQ(result.ok, c.ok) << path << ": " << result.error;
    if (!c.ok) {
      EXPECT_FALSE(result.error.empty());
    }
    if (!c.mustExist.empty()) {
      EXPECT_TRUE(IsDirectory(dir.file(c.mustExist))) << c.mustExist;
    }
  }
  std::filesystem::current_path(saved);
  EXPECT_EQ(ReadFileBytes(dir.file("file")), "data");
}

TEST(CreateFolders, StopsAtTheFirstFailureAndKeepsWhatItMade) {
  TempDir dir;
  ASSERT_TRUE(CreateFolders(dir.file("a")).ok);
  WriteFileBytes(dir.file("a/blocker"), "");
  FileResult result = CreateFolders(dir.file("a/blocker/b/c"));
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("blocker"), std::string::npos);
  EXPECT_TRUE(IsDirectory(dir.file("a")));
  EXPECT_FALSE(PathExists(dir.file("a/blocker/b")));
}

TEST(CreateFolders, PrivateModeIsApplied) {
  TempDir dir;
  ASSERT_TRUE(CreateFolders(dir.file("private/inner"), 0700).ok);
  struct stat st;
  ASSERT_EQ(stat(dir.file("private/inner").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

}  // namespace
