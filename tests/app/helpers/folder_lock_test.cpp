// Why a folder's lock is not held reads in the user's language, the system's text
// included: once in Russian, where nothing but the folder's path may be Latin, and once
// in English, word for word.
#include "app/helpers/folder_lock.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/file_failure_seam.h"
#include "base/texts.h"
#include "tests/app/other_run.h"
#include "tests/support/russian_text.h"
#include "tests/support/temp_dir.h"

namespace {

// Each case takes the lock through a function, so a fresh lock is taken for each language, with
// its seam or other run in force only while it is being taken.
TEST(FolderLock, WhyTheLockIsNotHeldSpeaksTheUsersLanguage) {
  TempDir dir;
  const std::string missing = dir.file("missing");
  const std::string plain = dir.file("plain");
  WriteFileBytes(plain, "x");
  const std::string tail = "\nNothing has been changed.";
  const std::string cannot = " cannot be opened to keep other runs out of it while this one works: ";
  const struct {
    const char* name;
    std::function<FolderLock()> take;
    std::string english;
    std::string folder;
  } cases[] = {
      {"a missing folder", [&] { return FolderLock(missing); },
       "The folder " + missing + cannot + "No such file or directory" + tail, missing},
      {"a file in place of the folder", [&] { return FolderLock(plain); },
       "The folder " + plain + cannot + "Not a directory" + tail, plain},
      {"a lock the file system refuses",
       [&] {
         // The seam fails only the lock step, from its first try onward, and the English message
         // reports that as an input/output error.
         FileFailureSeam seam({.failAtStep = 1, .keepsFailing = true, .onlyStep = FileStep::Lock});
         return FolderLock(dir.str());
       },
       "The folder " + dir.str() + cannot + "Input/output error" + tail, dir.str()},
      {"a folder another run holds",
       [&] {
         // Another run holds the folder first, so this lock is refused with the other-run message
         // rather than a system reason.
         OtherRun other(dir.str());
         EXPECT_TRUE(other.Held());
         return FolderLock(dir.str());
       },
       "Another run of the program is working in the folder " + dir.str() +
           ". Nothing has been changed; try again when it has finished.",
       dir.str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      ForcedUiLanguage russian(UiLanguage::Russian);
      const FolderLock lock = c.take();
      EXPECT_FALSE(lock.Held());
      // The folder's path is the only Latin text allowed in the Russian message, and it must
      // appear there.
      EXPECT_TRUE(ReadsInRussian(lock.Error(), {c.folder}));
      EXPECT_NE(lock.Error().find(c.folder), std::string::npos) << lock.Error();
    }
    ForcedUiLanguage english(UiLanguage::English);
    // In English the message must match word for word.
    EXPECT_EQ(c.take().Error(), c.english);
  }
}

}  // namespace
