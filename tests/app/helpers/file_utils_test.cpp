/*
 * Tests the file helpers against real files in a temporary folder for each test. They cover
 * whole-file reads that give an empty string for anything unreadable, writes that replace a file
 * whole or leave it untouched when they fail, and existence checks. They also cover folder
 * creation with messages in the user's language and finding the first key card file in the current
 * folder. InFolder switches the process's current folder for helpers that resolve relative paths,
 * and puts the previous folder back when it goes out of scope.
 */
#include "app/helpers/file_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/texts.h"
#include "tests/support/russian_text.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Runs with the current directory set to a folder of the test's own.
class InFolder {
 public:
  // The previous folder is saved before switching, so the destructor can restore it even when an
  // expectation fails partway through; the change applies to the whole process.
  explicit InFolder(const fs::path& folder) : previous_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~InFolder() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

TEST(FileUtils, ReadsWholeFilesAndGivesEmptyForWhatCannotBeRead) {
  TempDir dir;
  // The length 17 is given so that the string keeps its NUL and everything after it; a read that
  // stopped at the NUL would fail the comparison.
  const std::string bytes("card\0with a NUL\r\n", 17);
  WriteFileBytes(dir.file("a.dat"), bytes);
  EXPECT_EQ(ReadFileToString(dir.file("a.dat")), bytes);
  EXPECT_EQ(ReadFileToString(dir.file("missing")), "");
  EXPECT_EQ(ReadFileToString(dir.str()), "");  // a folder
}

TEST(FileUtils, WritingReplacesTheFileWhole) {
  TempDir dir;
  const std::string path = dir.file("random.bin");
  ASSERT_TRUE(WriteStringToFile(path, "old contents"));
  // The second write is shorter than the first, so any leftover tail of the first would show.
  ASSERT_TRUE(WriteStringToFile(path, "new"));
  EXPECT_EQ(ReadFileBytes(path), "new");
  FileResult toMissingFolder = WriteStringToFile(dir.file("no/such/file"), "x");
  EXPECT_FALSE(toMissingFolder);
  EXPECT_FALSE(toMissingFolder.error.empty());
}

TEST(FileUtils, AFailedWriteIsReportedAndLeavesTheOldFileWhole) {
  TempDir dir;
  const std::string path = dir.file("Public.iks");
  WriteFileBytes(path, "the public key as it was");
  // The seam makes the write fail for lack of space after 0 bytes and again after 5; it is scoped
  // so that it ends before the file is read back.
  for (size_t failAfter : {size_t(0), size_t(5)}) {
    SCOPED_TRACE(failAfter);
    FileResult result;
    {
      WriteFailureSeam seam(failAfter);
      result = WriteStringToFile(path, std::string(4096, 'n'));
    }
    EXPECT_FALSE(result);
    EXPECT_NE(result.error.find("No space left"), std::string::npos) << result.error;
    EXPECT_EQ(ReadFileBytes(path), "the public key as it was");
  }
  // Nothing but the file itself is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(FileUtils, OnlyReadableFilesExist) {
  TempDir dir;
  WriteFileBytes(dir.file("file"), "x");
  fs::create_directory(dir.file("folder"));
  EXPECT_TRUE(FileExists(dir.file("file")));
  EXPECT_FALSE(FileExists(dir.file("folder")));
  EXPECT_FALSE(FileExists(dir.file("missing")));
  // Folders and the empty path do not count as files that exist.
  EXPECT_FALSE(FileExists(""));
}

TEST(FileUtils, CreatesFolderPaths) {
  TempDir dir;
  fs::create_directory(dir.file("present"));
  WriteFileBytes(dir.file("plain"), "x");
  struct Case {
    std::string path;
    bool ok;
    std::vector<std::string> made;  // folders that exist afterwards
  } cases[] = {
      {dir.file("present/one/two"), true, {"present/one", "present/one/two"}},
      {dir.file("present") + "/", true, {"present"}},
      {"", false, {}},
      {dir.file("plain/below"), false, {}},
  };
  // A trailing slash names a folder that is already there and succeeds. A path below a plain file
  // fails and creates nothing, which the check after the loop confirms.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FileResult result = CreateDirectoryPath(c.path);
    EXPECT_EQ(bool(result), c.ok) << result.error;
    if (!c.ok) {
      EXPECT_FALSE(result.error.empty());
    }
    for (const std::string& folder : c.made) EXPECT_TRUE(fs::is_directory(dir.file(folder)));
  }
  EXPECT_FALSE(fs::exists(dir.file("plain/below")));
  // A folder without a name is refused in the user's language.
  {
    // ForcedUiLanguage holds the language only within its scope, so the Russian check and the
    // English check do not mix.
    ForcedUiLanguage russian(UiLanguage::Russian);
    EXPECT_TRUE(ReadsInRussian(CreateDirectoryPath("").error));
  }
  ForcedUiLanguage english(UiLanguage::English);
  EXPECT_EQ(CreateDirectoryPath("").error, "No file or folder name was given.");
}

TEST(FileUtils, CreatesRelativePathsBelowTheCurrentFolder) {
  TempDir dir;
  InFolder here(dir.path());
  EXPECT_TRUE(CreateDirectoryPath("keys/alice"));
  EXPECT_TRUE(fs::is_directory(dir.file("keys/alice")));
}

TEST(FileUtils, FindsTheFirstKeyCardFileByName) {
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::string found;  // "" for none
  } cases[] = {
      {{"b.dat", "a.dat", "c.dat"}, {}, "a.dat"},
      {{"z.dat"}, {"x.dat"}, "z.dat"},  // a folder named like a card is skipped
      {{"notes.txt", "card.DAT"}, {}, "card.DAT"},
      {{"notes.txt", "data"}, {"keys.dat"}, ""},
      {{}, {}, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const std::string& f : c.files) WriteFileBytes(dir.file(f), "card");
    for (const std::string& f : c.folders) fs::create_directory(dir.file(f));
    // Each case gets its own folder, made current. The expected path is built from the canonical
    // folder, so it still matches when the temporary folder is reached through a link. The cases
    // show that the first name in sorted order wins, that the extension matches in any letter
    // case, and that folders are skipped.
    InFolder here(dir.path());
    EXPECT_EQ(FindKeyCardFile(),
              c.found.empty() ? "" : (fs::canonical(dir.path()) / c.found).string());
  }
}

}  // namespace
