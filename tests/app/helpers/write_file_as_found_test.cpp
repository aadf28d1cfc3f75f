// The files a run writes after its commit (random bytes, the network key, the key-card
// information) keep to the run's look at its folder like the key files: the file the look
// found is replaced only while it is as found, a place the look found empty is filled only
// while it is empty in every spelling, and a link stays a link. What appeared or was
// changed since stays, and the failure names it; a run ended at any step leaves the old
// file or the new one after recovery.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "app/helpers/key_folder_staging.h"
#include "app/helpers/run_helpers.h"
#include "platform/resources/string_table.h"
#include "tests/app/file_changes.h"
#include "tests/app/step_names.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using Entries = std::map<std::string, std::string>;

const std::vector<std::string> kNames = {"secret.key", "random.bin"};

// The folder's entries: a file's bytes, a link's text, "<dir>" for a folder.
Entries Contents(const std::string& folder) {
  Entries entries;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink()) entries[name] = "-> " + fs::read_symlink(entry.path()).string();
    else entries[name] = entry.is_regular_file() ? ReadFileBytes(entry.path().string()) : "<dir>";
  }
  return entries;
}

class WriteFileAsFoundTest : public ::testing::Test {
 protected:
  void TearDown() override { SetFileFailurePlan(std::nullopt); }

  void MakeFolder(const Entries& files) {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    for (const auto& [name, bytes] : files) WriteFileBytes(folder_ + "/" + name, bytes);
  }
  std::string Came(const char* entry) const {
    return FormatText(LoadResString(540).c_str(), folder_.c_str(), entry);
  }

  ForcedUiLanguage english_{UiLanguage::English};
  TempDir dir_;
  std::string folder_ = dir_.file("keys");
};

// What the look found, and what comes or changes while a question is open: the file is
// written only where nothing of the user's stands in its way.
TEST_F(WriteFileAsFoundTest, WritesOnlyWhereTheLookFoundTheFolderAsItStillIs) {
  const struct Case {
    const char* name;
    Entries before;                 // when the run looks
    std::function<void(const std::string& folder)> change;  // while a question is open
    const char* came;               // what the failure names; none: written
    Entries after;
  } cases[] = {
      {"nothing there", {}, [](const std::string&) {}, nullptr, {{"random.bin", "new random"}}},
      {"the old file, as found", {{"random.bin", "old random"}}, [](const std::string&) {}, nullptr,
       {{"random.bin", "new random"}}},
      {"the old file under another spelling", {{"RANDOM.BIN", "old random"}}, [](const std::string&) {}, nullptr,
       {{"RANDOM.BIN", "new random"}}},
      {"the old file gone since", {{"random.bin", "old random"}},
       [](const std::string& folder) { fs::remove(folder + "/random.bin"); }, nullptr,
       {{"random.bin", "new random"}}},
      {"a file put where there was none", {},
       [](const std::string& folder) { WriteFileBytes(folder + "/random.bin", "the user's"); }, "random.bin",
       {{"random.bin", "the user's"}}},
      {"another spelling put where there was none", {},
       [](const std::string& folder) { WriteFileBytes(folder + "/RANDOM.BIN", "the user's"); }, "RANDOM.BIN",
       {{"RANDOM.BIN", "the user's"}}},
      {"another spelling beside the old file", {{"random.bin", "old random"}},
       [](const std::string& folder) { WriteFileBytes(folder + "/Random.Bin", "the user's"); }, "Random.Bin",
       {{"random.bin", "old random"}, {"Random.Bin", "the user's"}}},
      {"the old file rewritten in place", {{"random.bin", "old random"}},
       [](const std::string& folder) { WriteInPlace(folder + "/random.bin", "the user's own bytes"); }, "random.bin",
       {{"random.bin", "the user's own bytes"}}},
      {"the old file rewritten in place to its size, its times put back", {{"random.bin", "old random"}},
       [](const std::string& folder) {
         const struct stat before = LookAt(folder + "/random.bin");
         RewriteInPlace(folder + "/random.bin", "OLD RANDOM");
         KeepTimes(folder + "/random.bin", before);
       },
       "random.bin", {{"random.bin", "OLD RANDOM"}}},
      {"a copy of the old file's size and times put over it", {{"random.bin", "old random"}},
       [](const std::string& folder) { RenameACopyOver(folder + "/random.bin", "OLD RANDOM"); }, "random.bin",
       {{"random.bin", "OLD RANDOM"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeFolder(c.before);
    const KeyFolderLook look(folder_, kNames);
    ASSERT_TRUE(look.Ok()) << look.Error();
    c.change(folder_);
    FileResult written = WriteFileAsFound(look, "random.bin", "new random");
    if (c.came) {
      ASSERT_FALSE(written);
      EXPECT_TRUE(written.wholeMessage);
      EXPECT_EQ(written.errorNumber, ESTALE);
      EXPECT_EQ(written.error, Came(c.came));
    } else {
      EXPECT_TRUE(written) << written.error;
    }
    EXPECT_EQ(Contents(folder_), c.after) << "no staging folder stays";
  }
}

// The file written in place of the old one keeps the old one's permissions, as a file the
// writer replaces does.
TEST_F(WriteFileAsFoundTest, TheNewFileKeepsTheOldOnesPermissions) {
  MakeFolder({{"random.bin", "old random"}});
  fs::permissions(folder_ + "/random.bin", fs::perms::owner_read | fs::perms::owner_write);
  const KeyFolderLook look(folder_, kNames);
  ASSERT_TRUE(WriteFileAsFound(look, "random.bin", "new random"));
  EXPECT_EQ(LookAt(folder_ + "/random.bin").st_mode & 0777, 0600u);
}

// A link the user made stays a link: the file it leads to is written while the link holds
// the text the look found and leads to what the look found: the same file by its bytes
// (whatever its identity on disk or times), or still nothing. Whatever changed since, the
// link or what is behind it, stays byte for byte, and the failure names the link.
TEST_F(WriteFileAsFoundTest, ALinkIsWrittenThroughOnlyWhileItAndWhatItLeadsToAreAsFound) {
  const std::string elsewhere = dir_.file("elsewhere");
  const std::string linked = elsewhere + "/random.bin";
  auto pointTo = [&](const char* text) {
    fs::remove(folder_ + "/random.bin");
    fs::create_symlink(text, folder_ + "/random.bin");
  };
  const struct Case {
    const char* name;
    const char* found;  // what the file behind the link holds when the run looks; null: no file
    std::function<void()> change;  // while a question is open
    bool written;
  } cases[] = {
      {"as found", "old random", [] {}, true},
      {"naming nothing, as found", nullptr, [] {}, true},
      {"a file of the same bytes, size and times put over the one it leads to", "old random",
       [&] { RenameACopyOver(linked, "old random"); }, true},
      {"pointed elsewhere since", "old random", [&] { pointTo("../elsewhere/mine_1.bin"); }, false},
      // Named as what changed, not by why nothing can be written where it leads now.
      {"pointed since into a folder that is gone", "old random", [&] { pointTo("../gone/random.bin"); }, false},
      {"pointed since to another file of the same bytes", "old random",
       [&] {
         WriteFileBytes(elsewhere + "/mine_1.bin", "old random");
         pointTo("../elsewhere/mine_1.bin");
       },
       false},
      {"the file it leads to rewritten in place", "old random",
       [&] { WriteInPlace(linked, "the user's own bytes"); }, false},
      {"the file it leads to rewritten in place to its size, its times put back", "old random",
       [&] {
         const struct stat before = LookAt(linked);
         RewriteInPlace(linked, "OLD RANDOM");
         KeepTimes(linked, before);
       },
       false},
      {"a copy of the size and times of the file it leads to put over it", "old random",
       [&] { RenameACopyOver(linked, "OLD RANDOM"); }, false},
      {"a file put where it named nothing", nullptr, [&] { WriteFileBytes(linked, "the user's"); }, false},
      // The same size and bytes as the link's text: the kind tells them apart.
      {"a file holding its text put in its place", nullptr,
       [&] {
         fs::remove(folder_ + "/random.bin");
         WriteFileBytes(folder_ + "/random.bin", "../elsewhere/random.bin");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeFolder({});
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere);
    if (c.found) WriteFileBytes(linked, c.found);
    WriteFileBytes(elsewhere + "/mine_1.bin", "the user's");
    fs::create_symlink("../elsewhere/random.bin", folder_ + "/random.bin");
    const KeyFolderLook look(folder_, kNames);
    ASSERT_TRUE(look.Ok()) << look.Error();
    c.change();
    const Entries keys = Contents(folder_), behind = Contents(elsewhere);
    FileResult written = WriteFileAsFound(look, "random.bin", "new random");
    if (c.written) {
      EXPECT_TRUE(written) << written.error;
      Entries after = behind;
      after["random.bin"] = "new random";
      EXPECT_EQ(Contents(elsewhere), after);
    } else {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.errorNumber, ESTALE);
      EXPECT_EQ(written.error, Came("random.bin"));
      EXPECT_EQ(Contents(elsewhere), behind) << "the user's files, byte for byte";
    }
    EXPECT_EQ(Contents(folder_), keys) << "the link as it is, and no staging folder";
  }
}

// The file behind a link, in a shared folder, is written by another program while the
// run's write of it is under way, at each step of the writer before its rename: the new
// bytes take long to reach slow media. What the other program wrote stays byte for byte,
// the new file goes with no temporary file left beside it, the link stays as it is, and
// the failure names the link. Where nothing changes, the new bytes land through the link.
TEST_F(WriteFileAsFoundTest, WhatIsWrittenBehindALinkDuringTheWriteStays) {
  const std::string shared = dir_.file("shared");
  const std::string linked = shared + "/random.bin";
  const struct Case {
    const char* name;
    std::function<void()> write;  // the other program's, just before the step
    Entries keys, behind;         // the key folder and the shared folder after
  } cases[] = {
      {"nothing changes", [] {}, {{"random.bin", "-> ../shared/random.bin"}},
       {{"random.bin", "new random"}, {"mine_1.bin", "the user's"}}},
      {"the file rewritten in place", [&] { WriteInPlace(linked, "the other program's bytes"); },
       {{"random.bin", "-> ../shared/random.bin"}},
       {{"random.bin", "the other program's bytes"}, {"mine_1.bin", "the user's"}}},
      {"a copy of its size and times put over it", [&] { RenameACopyOver(linked, "OLD RANDOM"); },
       {{"random.bin", "-> ../shared/random.bin"}},
       {{"random.bin", "OLD RANDOM"}, {"mine_1.bin", "the user's"}}},
      // The writer found the file through the link when it began: the file the link no
      // longer leads to is not written either.
      {"the link pointed to another file",
       [&] {
         fs::remove(folder_ + "/random.bin");
         fs::create_symlink("../shared/mine_1.bin", folder_ + "/random.bin");
       },
       {{"random.bin", "-> ../shared/mine_1.bin"}},
       {{"random.bin", "old random"}, {"mine_1.bin", "the user's"}}},
  };
  // The steps before the rename; the instant between the last look and the rename is
  // beyond any look.
  const std::vector<std::string> kStepsBeforeRename = {"open ./random.bin", "write ./random.bin",
                                                       "sync ./random.bin", "close ./random.bin"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> steps;  // the steps just before which the other program wrote
    for (long long step = 1; step < 20; ++step) {
      MakeFolder({});
      fs::remove_all(shared);
      fs::create_directories(shared);
      WriteFileBytes(linked, "old random");
      WriteFileBytes(shared + "/mine_1.bin", "the user's");
      fs::create_symlink("../shared/random.bin", folder_ + "/random.bin");
      const KeyFolderLook look(folder_, kNames);
      ASSERT_TRUE(look.Ok()) << look.Error();
      FileResult written = FileResult::Success();
      std::string taken;
      {
        FileFailureSeam seam({.failAtStep = step, .pathSuffix = "/keys/random.bin", .beforeStep = c.write});
        written = WriteFileAsFound(look, "random.bin", "new random");
        ASSERT_TRUE(seam.Triggered()) << "the write ended before its rename";
        taken = StepNamed(seam.Step(), folder_);
      }
      if (taken == "rename ./random.bin") break;
      SCOPED_TRACE(taken);
      steps.push_back(taken);
      if (c.behind.at("random.bin") == "new random") {
        EXPECT_TRUE(written) << written.error;
      } else {
        EXPECT_FALSE(written);
        EXPECT_TRUE(written.wholeMessage);
        EXPECT_EQ(written.errorNumber, ESTALE);
        EXPECT_EQ(written.error, Came("random.bin"));
      }
      EXPECT_EQ(Contents(shared), c.behind) << "the shared folder, and no temporary file in it";
      EXPECT_EQ(Contents(folder_), c.keys) << "the link, and nothing beside it";
    }
    EXPECT_EQ(steps, kStepsBeforeRename);
  }
}

// What comes in the very moment the file moves in is not replaced: the old file goes back,
// the new one goes with the staging folder.
TEST_F(WriteFileAsFoundTest, WhatComesWhileTheFileMovesStays) {
  const struct Case {
    const char* name;
    Entries before;
    std::string atStep;  // the rename onto that path, before which it comes
    std::function<void(const std::string& folder)> come;
    const char* came;
    Entries after;
  } cases[] = {
      {"a file put in the empty place", {}, "/keys/random.bin",
       [](const std::string& folder) { WriteFileBytes(folder + "/random.bin", "the user's"); }, "random.bin",
       {{"random.bin", "the user's"}}},
      {"another spelling put beside the place", {}, "/keys/random.bin",
       [](const std::string& folder) { WriteFileBytes(folder + "/RANDOM.BIN", "the user's"); }, "RANDOM.BIN",
       {{"RANDOM.BIN", "the user's"}}},
      {"the old file swapped just before it goes aside", {{"random.bin", "old random"}}, "/random.bin.kept",
       [](const std::string& folder) { RenameACopyOver(folder + "/random.bin", "OLD RANDOM"); }, "random.bin",
       {{"random.bin", "OLD RANDOM"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeFolder(c.before);
    const KeyFolderLook look(folder_, kNames);
    FileResult written = FileResult::Success();
    {
      FileFailureSeam seam({.failAtStep = 1, .pathSuffix = c.atStep, .onlyStep = FileStep::Rename,
                            .beforeStep = [&] { c.come(folder_); }});
      written = WriteFileAsFound(look, "random.bin", "new random");
      EXPECT_TRUE(seam.Triggered());
    }
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error, Came(c.came));
    EXPECT_EQ(Contents(folder_), c.after);
  }
}

// A write that fails at any step says why and leaves the old file; one ended at any step
// (a kill) leaves the old file or the new one once the next run's recovery has been,
// never neither, and no staging folder.
TEST_F(WriteFileAsFoundTest, AWriteFailedOrEndedAtEveryStepLeavesTheOldFileOrTheNew) {
  for (const bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "ended" : "failed");
    std::vector<std::string> after;  // what each step's recovery left, and what it said
    long long step = 1;
    for (; step < 100; ++step) {
      SCOPED_TRACE(step);
      MakeFolder({{"random.bin", "old random"}});
      std::fflush(nullptr);
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        const KeyFolderLook look(folder_, kNames);
        SetFileFailurePlan(FileFailurePlan{.failAtStep = step, .endsProcess = kill});
        const FileResult written = WriteFileAsFound(look, "random.bin", "new random");
        const bool triggered = FileFailureTriggered();
        SetFileFailurePlan(std::nullopt);
        // 0: went through; 1: failed, and said so; 2: failed, said nothing.
        _exit(!triggered ? 0 : written ? 2 : written.error.empty() ? 2 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      const int exit = WEXITSTATUS(status);
      if (exit == 0) {
        EXPECT_EQ(Contents(folder_), (Entries{{"random.bin", "new random"}}));
        break;
      }
      ASSERT_EQ(exit, kill ? kSeamEndedProcess : 1);
      if (!kill) {
        EXPECT_EQ(Contents(folder_), (Entries{{"random.bin", "old random"}}));
        continue;
      }
      KeyFolderRecovery recovery = RecoverKeyFolder(folder_);
      EXPECT_TRUE(recovery.ok) << recovery.message;
      const Entries now = Contents(folder_);
      EXPECT_TRUE(now == Entries({{"random.bin", "old random"}}) || now == Entries({{"random.bin", "new random"}}));
      after.push_back(now.at("random.bin") + (recovery.message.empty() ? "" : ": " + recovery.message));
    }
    ASSERT_LT(step, 100) << "the write never finished";
    if (!kill) continue;
    // The boxes of a commit of one file speak of that file alone.
    const std::string undone = "old random: " + FormatText(LoadResString(544).c_str(), folder_.c_str(), "random.bin");
    const std::string finished =
        "new random: " + FormatText(LoadResString(543).c_str(), folder_.c_str(), "random.bin");
    // Ended before the staging folder's mark and its sync; the new file's open, write, sync, close,
    // rename and folder sync; the look at the folder; the record's six steps; the old
    // file's move aside: the folder as it was. Before the new file's move in: the old
    // file put back. Before the look for other spellings and the folder's sync: the new
    // file in place, and the write finished.
    std::vector<std::string> expected(16, "old random");
    expected.insert(expected.end(), {undone, finished, finished});
    EXPECT_EQ(after, expected);
  }
}

}  // namespace
