// The reasons the writer and the readers give read in the user's language, system error
// text included: each failure is provoked for real (a folder in place of a file, a folder
// that takes nothing new, a FIFO, a disk that fails through the failure seam) and read
// once in Russian, where nothing but the paths it names may be Latin, and once in
// English, word for word.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/file_failure_seam.h"
#include "base/file_read.h"
#include "base/texts.h"
#include "tests/app/immutable_folder.h"
#include "tests/support/russian_text.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// One provoked failure: how to cause it, the exact English reason expected, and the paths the
// reason must name, which are the only Latin text the Russian check allows.
struct Case {
  const char* name;
  std::function<FileResult()> run;
  std::string english;
  std::vector<std::string> named;  // the paths the message names
};

// Runs each case in both languages.
void CheckReasons(const std::vector<Case>& cases) {
  // Each case runs twice, so run must cause its failure afresh on every call; this is why every
  // seam is built inside a case's lambda rather than around the call to CheckReasons.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The Russian language is forced only inside these braces, so it ends before English is
      // forced. The Russian reason is checked loosely, by its script and the paths it names. The
      // English reason must match word for word.
      ForcedUiLanguage russian(UiLanguage::Russian);
      FileResult result = c.run();
      // ASSERT_FALSE only returns from CheckReasons, so any cases after a failed one are not run.
      ASSERT_FALSE(result);
      EXPECT_TRUE(ReadsInRussian(result.error, c.named));
      for (const std::string& path : c.named) EXPECT_NE(result.error.find(path), std::string::npos) << result.error;
    }
    ForcedUiLanguage english(UiLanguage::English);
    FileResult result = c.run();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error, c.english);
  }
}

// Turns a read's outcome into a FileResult, keeping the error number, so the readers' cases can
// share CheckReasons with the writer's.
FileResult ReadResult(const std::string& path) {
  FileRead read = ReadWholeFile(path);
  return read.ok ? FileResult::Success() : FileResult::Failure(read.error, read.errorNumber);
}

class FileReasonsTest : public ::testing::Test {
 protected:
  // Clears any failure plan, so none carries over into the next test.
  void TearDown() override { SetFileFailurePlan(std::nullopt); }
  TempDir dir_;
};

TEST_F(FileReasonsTest, TheWritersReasons) {
  const std::string file = dir_.file("secret.key");
  const std::string folder = dir_.file("keys");
  const std::string frozen = dir_.file("frozen");
  fs::create_directory(folder);
  fs::create_directory(frozen);
  WriteFileBytes(dir_.file("plain"), "x");
  WriteFileBytes(dir_.file("taken.key"), "kept");
  fs::create_symlink("loop-b", dir_.file("loop-a"));
  fs::create_symlink("loop-a", dir_.file("loop-b"));
  // The folder is made immutable only if Set succeeds below.
  ImmutableFolder immutable(frozen);
  // One step of the writer failing with EIO: create, write, sync, close, rename, folder sync.
  auto failingStep = [&](long long step) {
    // step is captured by value, and each run gets a new seam, so the count starts again on every
    // run. Step 3 is the sync, 5 the rename and 6 the folder sync.
    return [&, step] {
      FileFailureSeam seam({.failAtStep = step});
      return WriteFileAtomically(file, "new key");
    };
  };

  std::vector<Case> cases = {
      {"no name", [] { return WriteFileAtomically("", "x"); }, "No file or folder name was given.", {}},
      {"a folder in place of the file", [&] { return WriteFileAtomically(folder, "x"); },
       "Cannot use " + folder + " as a file: it is a folder.", {folder}},
      {"a file in place of the folder", [&] { return WriteFileAtomically(dir_.file("plain/key"), "x"); },
       "Cannot create the file " + dir_.file("plain/key") + ": Not a directory.", {dir_.file("plain/key")}},
      {"a full disk",
       [&] {
         // The seam makes the write fail for lack of space, and the reason uses the wording of the
         // write step.
         WriteFailureSeam seam(3);
         return WriteFileAtomically(file, "new key");
       },
       "Cannot write the file " + file + ": No space left on device.", {file}},
      {"a commit after a failed write repeats its reason",
       [&] {
         AtomicFileWriter writer;
         if (FileResult opened = writer.Open(file); !opened) return opened;
         {
           // The seam covers only the Write, so the Commit runs with no seam. Commit must fail by
           // repeating the reason stored from the failed write.
           WriteFailureSeam seam(0);
           (void)writer.Write("abc", 3);
         }
         return writer.Commit();
       },
       "Cannot write the file " + file + ": No space left on device.", {file}},
      {"the sync fails", failingStep(3), "Cannot write the file " + file + ": Input/output error.", {file}},
      {"the rename fails", failingStep(5), "Cannot replace the file " + file + ": Input/output error.", {file}},
      {"the folder sync fails", failingStep(6),
       "The file " + file + " was replaced, but its folder " + dir_.str() + " could not be synced: Input/output error.",
       {file, dir_.str()}},
      {"a loop of links", [&] { return WriteFileAtomically(dir_.file("loop-a"), "x"); },
       "Cannot follow the link " + dir_.file("loop-a") + ": Too many levels of symbolic links.", {dir_.file("loop-a")}},
      {"a move onto a name that is taken", [&] { return RenameToNewName(file, dir_.file("taken.key")); },
       "Cannot move " + file + " to " + dir_.file("taken.key") + ": File exists.", {file, dir_.file("taken.key")}},
      {"a folder sync of a caller's own",
       [&] {
         FileFailureSeam seam({.failAtStep = 1});
         return SyncFolder(folder);
       },
       "Cannot sync the folder " + folder + ": Input/output error.", {folder}},
  };
  // When the immutable flag cannot be set, that case is left out and a note is printed, and the
  // test does not fail.
  if (immutable.Set()) {
    cases.push_back({"a folder that takes nothing new", [&] { return WriteFileAtomically(frozen + "/key", "x"); },
                     "Cannot create the file " + frozen + "/key: Operation not permitted.", {frozen + "/key"}});
  } else {
    std::cout << "The immutable flag cannot be set here: the frozen folder is not tried.\n";
  }
  CheckReasons(cases);
}

TEST_F(FileReasonsTest, TheReadersReasons) {
  const std::string file = dir_.file("pubkeys.key");
  const std::string fifo = dir_.file("fifo");
  const std::string huge = dir_.file("huge");
  WriteFileBytes(file, "keys");
  // A FIFO is not a regular file, and the reader must refuse it with that reason.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  WriteFileBytes(huge, "");
  // The file is grown to one byte past kMaxWholeFileSize without writing any data, so it costs no
  // disk space but is refused as too large.
  ASSERT_EQ(truncate(huge.c_str(), off_t(kMaxWholeFileSize) + 1), 0);  // sparse
  auto failingStep = [&](long long step) {
    return [&, step] {
      // For the reader, step 1 is the open and step 2 the first read.
      FileFailureSeam seam({.failAtStep = step});
      return ReadResult(file);
    };
  };

  CheckReasons({
      {"a folder", [&] { return ReadResult(dir_.str()); }, "Cannot use " + dir_.str() + " as a file: it is a folder.",
       {dir_.str()}},
      {"a FIFO", [&] { return ReadResult(fifo); }, "Cannot read " + fifo + ": it is not a regular file.", {fifo}},
      {"a device", [] { return ReadResult("/dev/null"); }, "Cannot read /dev/null: it is not a regular file.",
       {"/dev/null"}},
      {"a missing file", [&] { return ReadResult(dir_.file("missing")); },
       "Cannot read the file " + dir_.file("missing") + ": No such file or directory.", {dir_.file("missing")}},
      {"a file too large", [&] { return ReadResult(huge); }, "Cannot read the file " + huge + ": File too large.",
       {huge}},
      {"the open fails", failingStep(1), "Cannot read the file " + file + ": Input/output error.", {file}},
      {"a read fails", failingStep(2), "Cannot read the file " + file + ": Input/output error.", {file}},
      {"a secret's read fails",
       [&] {
         // Reading into SecureBytes must fail with the same reason as a plain read of the file.
         FileFailureSeam seam({.failAtStep = 2});
         SecureBytes bytes;
         return ReadSecretFile(file, bytes);
       },
       "Cannot read the file " + file + ": Input/output error.", {file}},
  });
}

}  // namespace
