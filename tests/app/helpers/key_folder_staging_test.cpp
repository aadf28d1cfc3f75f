// The commit that replaces a key set as one, and the recovery of a commit that a killed
// run left: every step fails in turn, the moves back fail too, and the process ends at
// every step. The folder then holds the whole old set or the whole new one, and the
// next run's recovery never leaves a mix or a staging folder behind. Another process
// working in the folder, what cannot be looked at and linked key files stop both before
// anything moves; a file system that cannot lock folders lets them go on, and a lock
// handed from holder to holder is released once.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "app/helpers/key_folder_staging.h"
#include "app/helpers/run_helpers.h"
#include "platform/files/files.h"
#include "platform/resources/string_table.h"
#include "tests/app/other_account.h"
#include "tests/app/other_run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;

const Files kOldSet = {{"secret.key", "old secret"},   {"Public.iks", "old public"}, {"pubkeys.key", "old store"},
                       {"private.key", "old private"}, {"random.bin", "old random"}};
const Files kNewSet = {{"secret.key", "new secret"}, {"Public.iks", "new public"}, {"pubkeys.key", "new store"}};
const std::vector<std::string> kNames = {"pubkeys.key", "Public.iks", "secret.key"};
const std::vector<std::string> kObsolete = {"private.key", "random.bin"};
const std::vector<std::string> kAllNames = {"pubkeys.key", "Public.iks", "secret.key", "private.key", "random.bin"};

// The folder's files and their bytes; a staging folder shows as "<staging>".
Files Contents(const std::string& folder) {
  Files files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(".trovax-new-", 0) == 0) name = "<staging>";
    files[name] = entry.is_regular_file() ? ReadFileBytes(entry.path().string()) : "<dir>";
  }
  return files;
}

// Whether `text` is message `id` filled in: every piece of the message between its
// conversions stands in it, in order.
bool Says(const std::string& text, unsigned id) {
  std::string message = LoadResString(id);
  size_t at = 0, from = 0;
  for (;;) {
    size_t conversion = message.find("%s", from);
    std::string piece = message.substr(from, conversion == std::string::npos ? conversion : conversion - from);
    at = text.find(piece, at);
    if (at == std::string::npos || (from == 0 && at != 0)) return false;
    at += piece.size();
    if (conversion == std::string::npos) return true;
    from = conversion + 2;
  }
}

// A staging folder as a run makes it: the folder, and in it its mark, an empty file of the
// folder's own name.
void MakeStaging(const std::string& path) {
  fs::create_directory(path);
  WriteFileBytes(path + "/" + fs::path(path).filename().string(), "");
}

class KeyFolderStagingTest : public ::testing::Test {
 protected:
  void TearDown() override { SetFileFailurePlan(std::nullopt); }

  void PutOldSet() {
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    for (const auto& [name, bytes] : kOldSet) WriteFileBytes(folder_ + "/" + name, bytes);
  }
  // A commit of the new set over the old one, with `plan` in force while it runs.
  FileResult Replace(std::optional<FileFailurePlan> plan = std::nullopt) {
    KeyFolderStaging staging(folder_);
    if (staging.Ready()) {
      for (const auto& [name, bytes] : kNewSet) WriteFileBytes(staging.File(name), bytes);
    }
    const KeyFolderLook look(folder_, kAllNames);
    SetFileFailurePlan(plan);
    FileResult result = staging.Commit(kNames, kObsolete, look);
    SetFileFailurePlan(std::nullopt);
    return result;
  }

  ForcedUiLanguage english_{UiLanguage::English};
  TempDir dir_;
  std::string folder_ = dir_.file("keys");
};

TEST_F(KeyFolderStagingTest, AFailureAtEveryStepKeepsTheOldSetAndSaysSo) {
  long long steps = 0;
  for (long long step = 1;; ++step) {
    SCOPED_TRACE(step);
    PutOldSet();
    FileResult result = Replace(FileFailurePlan{.failAtStep = step});
    if (result) {
      EXPECT_EQ(Contents(folder_), kNewSet) << "the obsolete files went, no staging folder stays";
      break;
    }
    ++steps;
    EXPECT_TRUE(Says(result.error, 440)) << result.error;
    EXPECT_NE(result.error.find(": "), std::string::npos) << "the reason follows: " << result.error;
    ASSERT_EQ(Contents(folder_), kOldSet);
  }
  // The record (open, write, sync, close, rename, folder sync), five files aside, three
  // in, the folder's sync.
  EXPECT_EQ(steps, 15);
}

TEST_F(KeyFolderStagingTest, WhenTheMovesBackFailTooTheNextRunPutsOneWholeSetInPlace) {
  int notMovedBack = 0, finished = 0;
  for (long long step = 1;; ++step) {
    SCOPED_TRACE(step);
    PutOldSet();
    FileResult result = Replace(FileFailurePlan{.failAtStep = step, .keepsFailing = true});
    if (result) break;
    if (Says(result.error, 441)) {
      ++notMovedBack;
      // The staging folder stays, with the record of what went where.
      EXPECT_EQ(Contents(folder_).count("<staging>"), 1u);
    } else {
      EXPECT_TRUE(Says(result.error, 440)) << result.error;
      EXPECT_EQ(Contents(folder_), kOldSet);
    }
    KeyFolderRecovery recovery = RecoverKeyFolder(folder_);
    EXPECT_TRUE(recovery.ok) << recovery.message;
    if (Contents(folder_) == kNewSet) {
      ++finished;
      EXPECT_TRUE(Says(recovery.message, 443)) << recovery.message;
    } else {
      EXPECT_EQ(Contents(folder_), kOldSet);
    }
  }
  EXPECT_EQ(notMovedBack, 9) << "a failure at each move and at the folder's sync";
  EXPECT_EQ(finished, 1) << "only the sync failed with every new file in place";
}

TEST_F(KeyFolderStagingTest, ARunEndedAtEveryStepLeavesOneWholeSetAfterRecovery) {
  int rolledBack = 0, finished = 0;
  for (long long step = 1;; ++step) {
    SCOPED_TRACE(step);
    PutOldSet();
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(Replace(FileFailurePlan{.failAtStep = step, .endsProcess = true}) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 0) {
      EXPECT_EQ(Contents(folder_), kNewSet);
      break;
    }
    ASSERT_EQ(WEXITSTATUS(status), kSeamEndedProcess);
    KeyFolderRecovery recovery = RecoverKeyFolder(folder_);
    EXPECT_TRUE(recovery.ok) << recovery.message;
    const Files now = Contents(folder_);
    if (now == kNewSet) {
      ++finished;
      EXPECT_EQ(recovery.message, FormatText(LoadResString(443).c_str(), folder_.c_str()));
    } else {
      EXPECT_EQ(now, kOldSet);
      // Before the record was written nothing of the folder's own had moved.
      if (!recovery.message.empty()) ++rolledBack;
      if (!recovery.message.empty()) {
        EXPECT_EQ(recovery.message, FormatText(LoadResString(442).c_str(), folder_.c_str()));
      }
    }
  }
  EXPECT_EQ(rolledBack, 9) << "from the record on disk to the last move in";
  EXPECT_EQ(finished, 1) << "ended at the folder's sync, every new file in place";
}

// A run killed part-way through its commit, and then the user moves a file of their own
// over one of the new files already in place (a backup put back by hand). The recovery
// knows a new file by its identity, not by its name: it takes the user's file for none
// of its own, leaves it where it is, and keeps the old file of that name aside, saying
// where.
TEST_F(KeyFolderStagingTest, RecoveryTakesNoFileMovedInSinceForANewOne) {
  int replaced = 0;
  for (long long step = 1;; ++step) {
    SCOPED_TRACE(step);
    PutOldSet();
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(Replace(FileFailurePlan{.failAtStep = step, .endsProcess = true}) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 0) break;
    ASSERT_EQ(WEXITSTATUS(status), kSeamEndedProcess);
    const Files left = Contents(folder_);
    auto inPlace = std::find_if(kNewSet.begin(), kNewSet.end(), [&](const auto& file) {
      return left.count(file.first) && left.at(file.first) == file.second;
    });
    if (inPlace == kNewSet.end()) continue;
    const std::string name = inPlace->first;
    // Moved there whole, as a file manager does: another file, not the new one changed.
    WriteFileBytes(folder_ + "/.mine", "mine");
    fs::rename(folder_ + "/.mine", folder_ + "/" + name);
    ++replaced;

    KeyFolderRecovery recovery = RecoverKeyFolder(folder_);
    EXPECT_FALSE(recovery.ok);
    std::string staging;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      if (entry.path().filename().string().rfind(".trovax-new-", 0) == 0) staging = entry.path().string();
    }
    ASSERT_FALSE(staging.empty()) << recovery.message;
    const std::string place = FormatText(LoadResString(515).c_str(), (folder_ + "/" + name).c_str(),
                                         (staging + "/" + name + ".kept").c_str());
    EXPECT_EQ(recovery.message, FormatText(LoadResString(444).c_str(), folder_.c_str(), place.c_str(), staging.c_str()));
    Files expected = kOldSet;
    expected[name] = "mine";
    expected["<staging>"] = "<dir>";
    EXPECT_EQ(Contents(folder_), expected) << "the user's file and the rest of the old set";
    EXPECT_EQ(ReadFileBytes(staging + "/" + name + ".kept"), kOldSet.at(name));
  }
  EXPECT_GE(replaced, 2) << "kills with new files in place, the last one at the folder's sync";
}

TEST_F(KeyFolderStagingTest, RecoveryLeavesWhatIsNoCommitOfItsOwnAndStopsAtWhatItCannotRead) {
  struct Case {
    const char* name;
    std::function<void(const std::string& folder)> leave;  // what a killed run left
    bool ok;
    Files after;  // the folder afterwards, its own files included
  } cases[] = {
      {"nothing", [](const std::string&) {}, true, kOldSet},
      {"a staging folder without its record",
       [](const std::string& folder) {
         MakeStaging(folder + "/.trovax-new-aaaaaa");
         WriteFileBytes(folder + "/.trovax-new-aaaaaa/secret.key", "new secret");
       },
       true, kOldSet},
      {"a staging folder cut short before its mark",
       [](const std::string& folder) { fs::create_directory(folder + "/.trovax-new-Aaaaaa"); }, true, kOldSet},
      {"a folder of the user's named like a staging folder, its record and all",
       [](const std::string& folder) {
         // A staging folder copied or renamed by hand carries no mark of its own name.
         MakeStaging(folder + "/.trovax-new-Bbbbbb");
         fs::rename(folder + "/.trovax-new-Bbbbbb", folder + "/.trovax-new-backup");
         WriteFileBytes(folder + "/.trovax-new-backup/secret.key", "saved by hand");
         WriteFileBytes(folder + "/.trovax-new-backup/.commit",
                        "trovax key set commit\nnew\tsecret.key\tsecret.key\t1:1\nkept\tPublic.iks\tPublic.iks\n");
       },
       true, [] { Files f = kOldSet; f["<staging>"] = "<dir>"; return f; }()},
      {"a folder of the user's named like a staging folder, a key file of theirs in it",
       [](const std::string& folder) {
         fs::create_directory(folder + "/.trovax-new-backup");
         WriteFileBytes(folder + "/.trovax-new-backup/secret.key", "saved by hand");
       },
       true, [] { Files f = kOldSet; f["<staging>"] = "<dir>"; return f; }()},
      {"a damaged record",
       [](const std::string& folder) {
         MakeStaging(folder + "/.trovax-new-bbbbbb");
         WriteFileBytes(folder + "/.trovax-new-bbbbbb/.commit", "trovax key set commit\nnew\t../x\tsecret.key\n");
       },
       false, [] { Files f = kOldSet; f["<staging>"] = "<dir>"; return f; }()},
      {"files named like the writer's temporary files or a staging folder",
       [](const std::string& folder) {
         // Recovery sweeps none of them: a killed write's temporary file goes at the next
         // write of its own file, and a file of the user's stays whatever its name.
         WriteFileBytes(folder + "/.random.bin.tmp-a1B2c3", "cut short");
         WriteFileBytes(folder + "/.notes.tmp-backup", "mine");
         WriteFileBytes(folder + "/.thesis.tex.tmp-draft1", "mine");
         fs::create_symlink("../elsewhere", folder + "/.secret.key.tmp-ZZZZZZ");
         fs::create_directory(folder + "/.trovax-new-keys-of-2019");
         WriteFileBytes(folder + "/.trovax-new-keys-of-2019/secret.key", "kept by hand");
       },
       true, [] {
         Files f = kOldSet;
         f[".random.bin.tmp-a1B2c3"] = "cut short";
         f[".notes.tmp-backup"] = "mine";
         f[".thesis.tex.tmp-draft1"] = "mine";
         f[".secret.key.tmp-ZZZZZZ"] = "<dir>";  // a dangling link
         f["<staging>"] = "<dir>";
         return f;
       }()},
      {"a link named like a staging folder",
       [](const std::string& folder) {
         fs::create_directory(folder + "/../elsewhere");
         WriteFileBytes(folder + "/../elsewhere/.commit", "trovax key set commit\n");
         fs::create_directory_symlink("../elsewhere", folder + "/.trovax-new-cccccc");
       },
       true, [] { Files f = kOldSet; f["<staging>"] = "<dir>"; return f; }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutOldSet();
    fs::remove_all(dir_.file("elsewhere"));
    c.leave(folder_);
    KeyFolderRecovery recovery = RecoverKeyFolder(folder_);
    EXPECT_EQ(recovery.ok, c.ok) << recovery.message;
    EXPECT_EQ(recovery.message.empty(), c.ok) << recovery.message;
    if (!c.ok) {
      EXPECT_TRUE(Says(recovery.message, 444)) << recovery.message;
    }
    EXPECT_EQ(Contents(folder_), c.after);
    // A folder of the user's keeps what they put in it.
    const std::string usersFolder = folder_ + "/.trovax-new-backup";
    if (fs::exists(usersFolder)) {
      EXPECT_EQ(ReadFileBytes(usersFolder + "/secret.key"), "saved by hand");
    }
  }
  EXPECT_TRUE(fs::exists(dir_.file("elsewhere/.commit"))) << "nothing behind the link was touched";
}

TEST_F(KeyFolderStagingTest, ARecoveryThatFailsKeepsEverythingForTheNextOne) {
  struct Case {
    const char* name;
    long long commitStep;  // where the commit, its moves back failing too, stopped
    Files after;           // the set the recovery puts in place
  } const cases[] = {
      {"rolled back: two old files aside, nothing in yet", 9, kOldSet},
      {"finished: every new file in, only the folder's sync failed", 15, kNewSet},
  };
  for (const Case& c : cases) {
    // The file steps fail in turn, then the looks: a file that cannot be looked at is
    // neither there nor missing, and the recovery cannot tell which files to move.
    for (const bool looks : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (looks ? ", a look fails" : ", a file step fails"));
      int syncsFailed = 0, failed = 0;
      for (long long step = 1;; ++step) {
        SCOPED_TRACE(step);
        PutOldSet();
        ASSERT_FALSE(Replace(FileFailurePlan{.failAtStep = c.commitStep, .keepsFailing = true}));
        KeyFolderRecovery recovery;
        {
          FileFailureSeam seam(looks ? FileFailurePlan{.failAtStep = step, .onlyStep = FileStep::Look}
                                     : FileFailurePlan{.failAtStep = step});
          recovery = RecoverKeyFolder(folder_);
          if (!seam.Triggered()) break;
        }
        ++failed;
        EXPECT_FALSE(recovery.ok);
        EXPECT_TRUE(Says(recovery.message, 444) || (!looks && step == 1 && Says(recovery.message, 468)))
            << recovery.message;
        if (looks) {
          EXPECT_NE(recovery.message.find("Cannot look at "), std::string::npos) << recovery.message;
          EXPECT_NE(recovery.message.find(": Input/output error."), std::string::npos) << recovery.message;
        }
        syncsFailed += recovery.message.find("Cannot sync the folder " + folder_) != std::string::npos;
        EXPECT_EQ(Contents(folder_).count("<staging>"), 1u);
        // The next recovery puts one whole set in place.
        EXPECT_TRUE(RecoverKeyFolder(folder_).ok);
        EXPECT_EQ(Contents(folder_), c.after);
      }
      EXPECT_GT(failed, 3) << "the seam reached the recovery's steps";
      // The folder's sync is what makes the moves last: without it the recovery is no
      // recovery.
      if (!looks) {
        EXPECT_EQ(syncsFailed, 1);
      }
      EXPECT_EQ(Contents(folder_), c.after);
    }
  }
}

// An old file moved aside that cannot be looked at during the rollback: the recovery
// cannot tell whether it is there to go back, so it stops, and the next recovery that
// can look puts the old set back whole.
TEST_F(KeyFolderStagingTest, AKeptFileThatCannotBeLookedAtStopsTheRollbackUntilItCanBe) {
  PutOldSet();
  // Two old files aside, nothing in yet, and the moves back failed too.
  FileResult cut = Replace(FileFailurePlan{.failAtStep = 9, .keepsFailing = true});
  ASSERT_TRUE(Says(cut.error, 441)) << cut.error;
  std::string staging;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    if (entry.path().filename().string().rfind(".trovax-new-", 0) == 0) staging = entry.path().string();
  }
  ASSERT_FALSE(staging.empty());
  const Files folderBefore = Contents(folder_);
  const Files stagingBefore = Contents(staging);
  ASSERT_EQ(stagingBefore.count("Public.iks.kept"), 1u);
  ASSERT_EQ(stagingBefore.at("Public.iks.kept"), "old public");

  KeyFolderRecovery recovery;
  {
    FileFailureSeam seam({.failAtStep = 1, .pathSuffix = "/Public.iks.kept", .onlyStep = FileStep::Look,
                          .errorNumber = EIO});
    recovery = RecoverKeyFolder(folder_);
    EXPECT_TRUE(seam.Triggered());
  }
  EXPECT_FALSE(recovery.ok);
  const std::string reason = "Cannot look at " + staging + "/Public.iks.kept: Input/output error.";
  EXPECT_EQ(recovery.message,
            FormatText(LoadResString(444).c_str(), folder_.c_str(), reason.c_str(), staging.c_str()));
  EXPECT_EQ(Contents(folder_), folderBefore);
  EXPECT_EQ(Contents(staging), stagingBefore) << "nothing more was moved";

  recovery = RecoverKeyFolder(folder_);
  EXPECT_TRUE(recovery.ok) << recovery.message;
  EXPECT_EQ(recovery.message, FormatText(LoadResString(442).c_str(), folder_.c_str()));
  EXPECT_EQ(Contents(folder_), kOldSet);
}

// The commit judges the folder's files before it moves any: an old key file that cannot
// be looked at may be there, so the commit stops, says why, and keeps the old set.
TEST_F(KeyFolderStagingTest, AnOldKeyFileThatCannotBeLookedAtKeepsTheOldSet) {
  PutOldSet();
  FileResult result = Replace(FileFailurePlan{
      .failAtStep = 1, .pathSuffix = "/secret.key", .onlyStep = FileStep::Look, .errorNumber = EIO});
  const std::string reason = "Cannot look at " + folder_ + "/secret.key: Input/output error.";
  EXPECT_EQ(result.error, FormatText(LoadResString(440).c_str(), folder_.c_str(), reason.c_str()));
  EXPECT_EQ(Contents(folder_), kOldSet);

  // Every look before the first move, failing in turn.
  long long looks = 0;
  for (long long step = 1;; ++step) {
    SCOPED_TRACE(step);
    PutOldSet();
    FileResult replaced = Replace(FileFailurePlan{.failAtStep = step, .onlyStep = FileStep::Look});
    if (replaced) {
      EXPECT_EQ(Contents(folder_), kNewSet);
      break;
    }
    ++looks;
    EXPECT_TRUE(Says(replaced.error, 440)) << replaced.error;
    EXPECT_NE(replaced.error.find(": Input/output error."), std::string::npos)
        << "the reason, not a guess at one: " << replaced.error;
    ASSERT_EQ(Contents(folder_), kOldSet);
  }
  // Each old file, its place aside, and each new file for its identity.
  EXPECT_EQ(looks, 13);
}

// On a file system that cannot lock folders at all no run can keep another out, so
// runs go on as they did before there were locks; a lock that fails for any other
// reason keeps the folder as it is.
TEST_F(KeyFolderStagingTest, AFileSystemThatCannotLockFoldersLetsTheRunGoOn) {
  const struct {
    int error;
    bool goesOn;
  } cases[] = {{ENOLCK, true}, {EOPNOTSUPP, true}, {EIO, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    PutOldSet();
    // A staging folder whose commit never started, which a recovery removes.
    fs::create_directory(folder_ + "/.trovax-new-ffffff");
    const Files before = Contents(folder_);
    FileFailureSeam seam({.failAtStep = 1, .keepsFailing = true, .onlyStep = FileStep::Lock, .errorNumber = c.error});
    {
      KeyFolderRecovery recovery = RecoverKeyFolder(folder_);
      EXPECT_EQ(recovery.ok, c.goesOn) << recovery.message;
      EXPECT_EQ(recovery.lock.Held(), c.goesOn);
      if (!c.goesOn) {
        EXPECT_EQ(recovery.message,
                  FormatText(LoadResString(466).c_str(), folder_.c_str(), std::strerror(c.error)));
      }
    }
    // The commit's own lock, taken anew.
    KeyFolderStaging staging(folder_);
    EXPECT_EQ(staging.Ready(), c.goesOn) << staging.Error();
    if (staging.Ready()) {
      for (const auto& [name, bytes] : kNewSet) WriteFileBytes(staging.File(name), bytes);
    }
    FileResult committed = staging.Commit(kNames, kObsolete, KeyFolderLook(folder_, kAllNames));
    EXPECT_EQ(bool(committed), c.goesOn) << committed.error;
    EXPECT_EQ(seam.Steps(), 2) << "the recovery's lock and the commit's";
    if (c.goesOn) {
      EXPECT_EQ(Contents(folder_), kNewSet);
    } else {
      EXPECT_TRUE(Says(committed.error, 440)) << committed.error;
      EXPECT_EQ(Contents(folder_), before);
    }
  }
}

// The steps of a run share the one lock on a folder, handed from holder to holder. A
// lock moved on is released once, by its last holder: a release too many would let
// another run in while this one still works in the folder, one too few would keep the
// folder locked after the run.
TEST_F(KeyFolderStagingTest, AMovedLockIsReleasedOnceByItsLastHolder) {
  fs::create_directories(folder_);
  const std::string otherFolder = dir_.file("other");
  fs::create_directories(otherFolder);
  auto refused = [](const std::string& folder) {
    OtherRun other(folder);
    return !other.Held();
  };
  const struct {
    const char* name;
    std::function<void(FolderLock& lock)> handOn;  // moves `lock` to a holder that then ends
  } cases[] = {
      {"moved into a new holder", [](FolderLock& lock) { FolderLock next(std::move(lock)); }},
      {"moved into an empty holder",
       [](FolderLock& lock) {
         FolderLock next;
         next = std::move(lock);
       }},
      {"moved into the holder of another folder's lock",
       [&](FolderLock& lock) {
         FolderLock next(otherFolder);
         ASSERT_TRUE(next.Held());
         next = std::move(lock);
         EXPECT_FALSE(refused(otherFolder)) << "the lock it held before is released";
       }},
      {"handed on by a recovery",
       [&](FolderLock& lock) {
         lock = FolderLock();
         KeyFolderRecovery recovery = RecoverKeyFolder(folder_);
         ASSERT_TRUE(recovery.ok);
         FolderLock next = std::move(recovery.lock);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      FolderLock first(folder_);  // a step of the run that holds the folder on
      ASSERT_TRUE(first.Held());
      {
        FolderLock lock(folder_);
        ASSERT_TRUE(lock.Held());
        c.handOn(lock);
        EXPECT_FALSE(lock.Held());
      }  // the holder moved from ends as well
      EXPECT_TRUE(refused(folder_)) << "the run's other step still holds the folder";
    }
    EXPECT_FALSE(refused(folder_)) << "the run is over";
    EXPECT_FALSE(refused(otherFolder));
  }
}

TEST_F(KeyFolderStagingTest, AFolderAnotherRunWorksInIsLeftAlone) {
  PutOldSet();
  // What a killed run left, which a recovery would put right.
  MakeStaging(folder_ + "/.trovax-new-dddddd");
  WriteFileBytes(folder_ + "/.trovax-new-dddddd/secret.key", "new secret");
  Files before = Contents(folder_);
  {
    OtherRun other(folder_);
    ASSERT_TRUE(other.Held());
    KeyFolderRecovery recovery = RecoverKeyFolder(folder_);
    EXPECT_FALSE(recovery.ok);
    EXPECT_EQ(recovery.message, FormatText(LoadResString(465).c_str(), folder_.c_str()));
    FileResult replaced = Replace();
    EXPECT_FALSE(replaced);
    EXPECT_TRUE(Says(replaced.error, 440)) << replaced.error;
    EXPECT_NE(replaced.error.find(FormatText(LoadResString(465).c_str(), folder_.c_str())), std::string::npos);
    EXPECT_EQ(Contents(folder_), before);
  }
  // Once that run has ended, the folder is this one's, the same lock shared by its steps.
  FolderLock run(folder_);
  ASSERT_TRUE(run.Held());
  EXPECT_TRUE(RecoverKeyFolder(folder_).ok);
  EXPECT_TRUE(Replace());
  EXPECT_EQ(Contents(folder_), kNewSet);
}

TEST_F(KeyFolderStagingTest, WhatCannotBeLookedAtStopsTheRecoveryBeforeAnythingChanges) {
  // A staging folder of another account that this one cannot enter: whether it holds a
  // commit cannot be told, so nothing of it, nor of the folder, is touched.
  PutOldSet();
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::others_exec);
  const std::string staging = folder_ + "/.trovax-new-eeeeee";
  MakeStaging(staging);
  WriteFileBytes(staging + "/.commit", "trovax key set commit\nkept\tsecret.key\tsecret.key.kept\n");
  fs::permissions(staging, fs::perms::none);
  const uid_t nobody = 65534;
  const bool root = geteuid() == 0;
  // Root may enter any folder: the recovery runs as another account.
  if (root) {
    ASSERT_EQ(chown(folder_.c_str(), nobody, nobody), 0);
    for (const auto& [name, bytes] : kOldSet) ASSERT_EQ(chown((folder_ + "/" + name).c_str(), nobody, nobody), 0);
  }
  std::fflush(nullptr);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (root && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(2);
    KeyFolderRecovery recovery = RecoverKeyFolder(folder_);
    (void)!write(out[1], recovery.message.data(), recovery.message.size());
    _exit(recovery.ok ? 0 : 1);
  }
  close(out[1]);
  std::string message;
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) message.append(buffer, size_t(n));
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << message;
  EXPECT_TRUE(Says(message, 444)) << message;
  EXPECT_NE(message.find("Cannot look at " + staging + "/.trovax-new-eeeeee: Permission denied."), std::string::npos)
      << message;
  fs::permissions(staging, fs::perms::owner_all);
  Files after = kOldSet;
  after["<staging>"] = "<dir>";
  EXPECT_EQ(Contents(folder_), after);

  // A key folder whose listing fails: nothing found is not nothing there.
  fs::remove_all(staging);
  WriteFileBytes(folder_ + "/.random.bin.tmp-a1B2c3", "cut short");
  KeyFolderRecovery recovery;
  {
    FileFailureSeam seam({.failAtStep = 1, .pathSuffix = "/keys"});
    recovery = RecoverKeyFolder(folder_);
  }
  EXPECT_FALSE(recovery.ok);
  EXPECT_TRUE(Says(recovery.message, 468)) << recovery.message;
  EXPECT_TRUE(fs::exists(folder_ + "/.random.bin.tmp-a1B2c3"));
}

TEST_F(KeyFolderStagingTest, ALinkedKeyFileIsNeverReplaced) {
  for (const char* name : {"secret.key", "pubkeys.key", "random.bin"}) {
    SCOPED_TRACE(name);
    PutOldSet();
    // The file lies elsewhere (a removable disk, a store shared by several folders).
    const std::string elsewhere = dir_.file(std::string("elsewhere-") + name);
    fs::rename(folder_ + "/" + name, elsewhere);
    fs::create_symlink(elsewhere, folder_ + "/" + name);
    FileResult replaced = Replace();
    EXPECT_FALSE(replaced);
    EXPECT_EQ(replaced.error,
              FormatText(LoadResString(467).c_str(), (folder_ + "/" + name).c_str(), folder_.c_str()));
    EXPECT_TRUE(fs::is_symlink(folder_ + "/" + name));
    EXPECT_EQ(Contents(folder_), kOldSet) << "nothing moved, the linked file kept its bytes";
  }
}

// A token road proves, before the token changes, that the old "Public.iks" can be moved
// aside: it moves the file aside under a record and back. Ended at any step, the next
// run's recovery puts the old file back under its own spelling, byte for byte, and no
// staging folder stays.
TEST_F(KeyFolderStagingTest, ATrialEndedAtEveryStepLeavesTheOldPublicIksAfterRecovery) {
  for (const char* spelled : {"Public.iks", "public.iks"}) {
    SCOPED_TRACE(spelled);
    Files old = kOldSet;
    old.erase("Public.iks");
    old[spelled] = "old public";
    int ended = 0, rolledBack = 0;
    for (long long step = 1;; ++step) {
      SCOPED_TRACE(step);
      fs::remove_all(folder_);
      fs::create_directories(folder_);
      for (const auto& [name, bytes] : old) WriteFileBytes(folder_ + "/" + name, bytes);
      std::fflush(nullptr);
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // No destructor runs: the process ends as a killed one would, also after the trial.
        KeyFolderStaging staging(folder_);
        const KeyFolderLook look(folder_, kAllNames);
        SetFileFailurePlan(FileFailurePlan{.failAtStep = step, .endsProcess = true});
        _exit(staging.TryMovingAside({"Public.iks"}, look) ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == kSeamEndedProcess) << WEXITSTATUS(status);
      KeyFolderRecovery recovery = RecoverKeyFolder(folder_);
      EXPECT_TRUE(recovery.ok) << recovery.message;
      EXPECT_EQ(Contents(folder_), old) << "the old file in its place, and no staging folder";
      if (WEXITSTATUS(status) == 0) {
        EXPECT_EQ(recovery.message, "") << "a trial that ended well left nothing to put right";
        break;
      }
      ++ended;
      if (!recovery.message.empty()) {
        ++rolledBack;
        EXPECT_EQ(recovery.message, FormatText(LoadResString(442).c_str(), folder_.c_str()));
      }
    }
    // The record (open, write, sync, close, rename, folder sync), the move aside, the
    // move back, the folder's sync.
    EXPECT_EQ(ended, 9);
    EXPECT_EQ(rolledBack, 4) << "from the record on disk to the folder's sync";
  }
}

// A trial that fails at any step says why; the old "Public.iks" is back in its place at
// once, or, when the move back itself failed, the staging folder keeps it for the next
// run's recovery, which puts it back.
TEST_F(KeyFolderStagingTest, ATrialThatFailsAtEveryStepKeepsTheOldPublicIksAndSaysWhy) {
  int failed = 0, keptAside = 0;
  for (long long step = 1;; ++step) {
    SCOPED_TRACE(step);
    PutOldSet();
    FileResult tried = FileResult::Success();
    {
      KeyFolderStaging staging(folder_);
      ASSERT_TRUE(staging.Ready()) << staging.Error();
      const KeyFolderLook look(folder_, kAllNames);
      FileFailureSeam seam({.failAtStep = step, .errorNumber = EIO});
      tried = staging.TryMovingAside({"Public.iks"}, look);
      if (!seam.Triggered()) {
        ASSERT_TRUE(tried) << tried.error;
        break;
      }
    }
    ++failed;
    ASSERT_FALSE(tried);
    EXPECT_NE(tried.error.find(": Input/output error."), std::string::npos) << "the reason: " << tried.error;
    if (Says(tried.error, 441)) {
      ++keptAside;
      EXPECT_EQ(Contents(folder_).count("<staging>"), 1u) << "kept for the next run";
      KeyFolderRecovery recovery = RecoverKeyFolder(folder_);
      EXPECT_TRUE(recovery.ok) << recovery.message;
    }
    EXPECT_EQ(Contents(folder_), kOldSet);
  }
  EXPECT_EQ(failed, 9);
  EXPECT_EQ(keptAside, 2) << "the move back and the folder's sync after it";
}

// The trial moves the file back as it found it: the commit after it replaces the one file
// under the name it has on disk.
TEST_F(KeyFolderStagingTest, AfterATrialTheCommitReplacesPublicIksAsItIsSpelled) {
  for (const char* spelled : {"Public.iks", "public.iks", "PUBLIC.IKS"}) {
    SCOPED_TRACE(spelled);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    WriteFileBytes(folder_ + "/" + spelled, "old public");
    WriteFileBytes(folder_ + "/notes.txt", "the user's");
    KeyFolderStaging staging(folder_);
    const KeyFolderLook look(folder_, {"Public.iks"});
    FileResult tried = staging.TryMovingAside({"Public.iks"}, look);
    ASSERT_TRUE(tried) << tried.error;
    EXPECT_EQ(Contents(folder_), (Files{{spelled, "old public"}, {"notes.txt", "the user's"}, {"<staging>", "<dir>"}}));
    WriteFileBytes(staging.File("Public.iks"), "new public");
    FileResult committed = staging.Commit({"Public.iks"}, {}, look);
    ASSERT_TRUE(committed) << committed.error;
    EXPECT_EQ(Contents(folder_), (Files{{spelled, "new public"}, {"notes.txt", "the user's"}}));
  }
}

// In a folder shared by several accounts (the sticky bit, as /tmp has it) a file of
// another account cannot be renamed: the trial fails with the system's reason and the
// file stays where it is, its owner's.
TEST_F(KeyFolderStagingTest, AnotherAccountsPublicIksInASharedFolderCannotBeMovedAside) {
  if (geteuid() != 0) GTEST_SKIP() << "another account's file needs root to be made";
  const uid_t owner = 65533, runner = 65534;
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::others_exec);
  fs::create_directories(folder_);
  ASSERT_EQ(chmod(folder_.c_str(), 01777), 0);
  WriteFileBytes(folder_ + "/Public.iks", "their public key");
  ASSERT_EQ(chown((folder_ + "/Public.iks").c_str(), owner, owner), 0);
  const OtherAccountStep step = AsOtherAccount(runner, [&] {
    FileResult tried = FileResult::Failure("no staging folder");
    {
      KeyFolderStaging staging(folder_);
      if (staging.Ready()) tried = staging.TryMovingAside({"Public.iks"}, KeyFolderLook(folder_, {"Public.iks"}));
    }
    return std::to_string(tried ? 0 : tried.errorNumber) + "\n" + tried.error;
  });
  ASSERT_EQ(step.status, 0) << step.said;
  const std::string& said = step.said;
  EXPECT_EQ(said.substr(0, said.find('\n')), std::to_string(EPERM));
  const std::string reason = said.substr(said.find('\n') + 1);
  EXPECT_EQ(reason.rfind("Cannot move " + folder_ + "/Public.iks to " + folder_ + "/.trovax-new-", 0), 0u) << reason;
  EXPECT_NE(reason.find("/Public.iks.kept: Operation not permitted."), std::string::npos) << reason;
  EXPECT_EQ(Contents(folder_), (Files{{"Public.iks", "their public key"}})) << "no staging folder left";
  struct stat st {};
  ASSERT_EQ(lstat((folder_ + "/Public.iks").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, owner);
}

}  // namespace
