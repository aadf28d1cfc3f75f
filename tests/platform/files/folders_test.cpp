#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <vector>

#include "base/texts.h"
#include "platform/files/files.h"
#include "tests/app/immutable_folder.h"
#include "tests/support/russian_text.h"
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

// The reason a folder cannot be made reads in the user's language, the system's text
// included, and word for word in English.
TEST(CreateFolders, ReasonsSpeakTheUsersLanguage) {
  TempDir dir;
  WriteFileBytes(dir.file("file"), "data");
  std::filesystem::create_directory(dir.file("frozen"));
  ImmutableFolder immutable(dir.file("frozen"));
  const std::string tooLong = dir.file(std::string(300, 'n'));
  struct Case {
    std::string path;
    std::string english;
    std::string named;  // the folder the message names
  };
  std::vector<Case> cases = {
      {"", "No file or folder name was given.", ""},
      {dir.file("file"), "Cannot create the folder " + dir.file("file") + ": File exists.", dir.file("file")},
      {dir.file("file/below"), "Cannot create the folder " + dir.file("file") + ": File exists.", dir.file("file")},
      {tooLong + "/below", "Cannot create the folder " + tooLong + ": File name too long.", tooLong},
  };
  if (immutable.Set()) {
    cases.push_back({dir.file("frozen/new"), "Cannot create the folder " + dir.file("frozen/new") + ": Operation not permitted.",
                     dir.file("frozen/new")});
  } else {
    std::cout << "The immutable flag cannot be set here: the frozen folder is not tried.\n";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    {
      ForcedUiLanguage russian(UiLanguage::Russian);
      FileResult result = CreateFolders(c.path);
      ASSERT_FALSE(result);
      EXPECT_TRUE(ReadsInRussian(result.error, {c.named}));
      EXPECT_NE(result.error.find(c.named), std::string::npos) << result.error;
    }
    ForcedUiLanguage english(UiLanguage::English);
    EXPECT_EQ(CreateFolders(c.path).error, c.english);
  }
}

}  // namespace
