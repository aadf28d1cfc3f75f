// The commit that replaces a key set as one, and the recovery of a commit that a killed
// run left: every step fails in turn, the moves back fail too, and the process ends at
// every step. The folder then holds the whole old set or the whole new one, and the
// next run's recovery never leaves a mix or a staging folder behind. Another process
// working in the folder, what cannot be looked at and linked key files stop both before
// anything moves; a file system that cannot lock folders lets them go on, and a lock
// handed from holder to holder is released once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "app/helpers/key_folder_staging.h"
#include "app/helpers/run_helpers.h"
#include "platform/files/files.h"
#include "platform/resources/string_table.h"
#include "tests/app/ended_step.h"
#include "tests/app/file_changes.h"
#include "tests/app/helpers/key_folder_staging_fixture.h"
#include "tests/app/other_account.h"
#include "tests/app/other_run.h"
#include "tests/app/recovery_box.h"
#include "tests/app/step_names.h"
#include "tests/support/russian_text.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST_F(KeyFolderStagingTest, AFailureAtEveryStepKeepsTheOldSetAndSaysSo) {
  std::vector<std::string> failed;  // each step whose failure kept the old set
  long long step = 1;
  for (; step < 100; ++step) {
    SCOPED_TRACE(step);
    PutOldSet();
    FileResult result = Replace(FileFailurePlan{.failAtStep = step});
    if (result) {
      EXPECT_EQ(Contents(folder_), kNewSet) << "the obsolete files went, no staging folder stays";
      break;
    }
    failed.push_back(planStep_);
    EXPECT_TRUE(Says(result.error, 440)) << result.error;
    EXPECT_NE(result.error.find(": "), std::string::npos) << "the reason follows: " << result.error;
    ASSERT_EQ(Contents(folder_), kOldSet);
  }
  ASSERT_LT(step, 100) << "the commit never finished";
  EXPECT_EQ(failed, Joined({{"read ."}, kRecordSteps, kMovesAside, kMovesIn, kLastSteps}));
}

TEST_F(KeyFolderStagingTest, WhenTheMovesBackFailTooTheNextRunPutsOneWholeSetInPlace) {
  // The first step that failed, when the moves back failed too, and when the recovery
  // then finished the commit.
  std::vector<std::string> notMovedBack, finished;
  long long step = 1;
  for (; step < 100; ++step) {
    SCOPED_TRACE(step);
    PutOldSet();
    FileResult result = Replace(FileFailurePlan{.failAtStep = step, .keepsFailing = true});
    if (result) break;
    const std::string failed = planStep_;
    if (Says(result.error, 441)) {
      notMovedBack.push_back(failed);
      // The staging folder stays, with the record of what went where.
      EXPECT_EQ(Contents(folder_).count("<staging>"), 1u);
    } else {
      EXPECT_TRUE(Says(result.error, 440)) << result.error;
      EXPECT_EQ(Contents(folder_), kOldSet);
    }
    KeyFolderRecovery recovery = RecoverKeyFolder(folder_);
    EXPECT_TRUE(recovery.ok) << recovery.message;
    if (Contents(folder_) == kNewSet) {
      finished.push_back(failed);
      EXPECT_TRUE(Says(recovery.message, 443)) << recovery.message;
    } else {
      EXPECT_EQ(Contents(folder_), kOldSet);
    }
  }
  ASSERT_LT(step, 100) << "the commit never finished";
  // Each move, the last look and the folder's sync: the moves back, and the sync after
  // them, fail as well.
  EXPECT_EQ(notMovedBack, Joined({kMovesAside, kMovesIn, kLastSteps}));
  EXPECT_EQ(finished, kLastSteps) << "only there every new file was in place";
}

TEST_F(KeyFolderStagingTest, ARunEndedAtEveryStepLeavesOneWholeSetAfterRecovery) {
  // The step the run was ended at, when the recovery rolled its commit back and told so,
  // and when it finished the commit.
  std::vector<std::string> rolledBack, finished;
  long long step = 1;
  for (; step < 100; ++step) {
    SCOPED_TRACE(step);
    const std::string endedAt = NameOfStep(step);
    bool ended = false;
    ASSERT_NO_FATAL_FAILURE(EndReplaceAtStep(step, &ended));
    if (!ended) {
      EXPECT_EQ(Contents(folder_), kNewSet);
      break;
    }
    KeyFolderRecovery recovery = RecoverKeyFolder(folder_);
    EXPECT_TRUE(recovery.ok) << recovery.message;
    const Files now = Contents(folder_);
    if (now == kNewSet) {
      finished.push_back(endedAt);
      EXPECT_EQ(recovery.message, CommitPutRight(443, folder_));
    } else {
      EXPECT_EQ(now, kOldSet);
      // Before the record was written nothing of the folder's own had moved.
      if (!recovery.message.empty()) {
        rolledBack.push_back(endedAt);
        EXPECT_EQ(recovery.message, CommitPutRight(442, folder_));
      }
    }
  }
  ASSERT_LT(step, 100) << "the commit never finished";
  // A run ended with its record on disk but nothing moved yet left the folder as it was,
  // and the recovery has nothing to tell; ended at a later step up to the last move in,
  // it had moved a file, which the recovery put back.
  EXPECT_EQ(rolledBack, Joined({{kMovesAside.begin() + 1, kMovesAside.end()}, kMovesIn}));
  EXPECT_EQ(finished, kLastSteps) << "ended there, every new file was in place";
}

// A run killed part-way through its commit, and then the user changes one of the new
// files already in place, each in turn: the payment program imports a correspondent's
// key into it, a copy is put over it, it is removed and written anew (under the inode
// number the file system hands back), it is removed, a folder takes its place. The
// recovery knows a new file by its bytes alone. Once every new file had moved in, the
// commit is finished whatever became of them: the user's file stays, the run's other
// new files stay, the earlier files go, and the box names the file that stayed; a place
// left empty or holding what is no file stops it, nothing moved. Before that, the user's
// file stops the recovery, nothing moved, with a box that says where each file is and
// what the next run does once the user has moved the file away; that run does just that.
TEST_F(KeyFolderStagingTest, ANewFileInPlaceThatTheUserChangedStaysAndTheBoxSaysWhereEachFileIs) {
  enum class Becomes { OtherBytes, TheSameBytes, Nothing, NotAFile };
  // The places whose file came back under its old inode number once removed and written
  // anew. Tests that make files at the same moment may take a freed number first, so
  // not every row gets it back; some must, where the file system hands numbers back.
  std::vector<std::string> numberCameBack;
  const struct Change {
    const char* name;
    Becomes becomes;
    std::function<void(const std::string& path, const std::string& bytes)> make;
  } changes[] = {
      {"written in place to another size", Becomes::OtherBytes,
       [](const std::string& path, const std::string&) { WriteInPlace(path, "and a correspondent's key"); }},
      {"written in place to its own size, its times kept", Becomes::OtherBytes,
       [](const std::string& path, const std::string& bytes) {
         const struct stat before = LookAt(path);
         RewriteInPlace(path, std::string(bytes.rbegin(), bytes.rend()));
         KeepTimes(path, before);
       }},
      {"a copy with other bytes put over it", Becomes::OtherBytes,
       [](const std::string& path, const std::string& bytes) {
         RenameACopyOver(path, std::string(bytes.rbegin(), bytes.rend()));
       }},
      {"removed and written anew under the inode number handed back", Becomes::OtherBytes,
       [&](const std::string& path, const std::string&) {
         if (RemoveAndWriteAnew(path, "written anew")) numberCameBack.push_back(path);
       }},
      {"a copy of its very bytes put over it", Becomes::TheSameBytes,
       [](const std::string& path, const std::string& bytes) { RenameACopyOver(path, bytes); }},
      {"removed", Becomes::Nothing, [](const std::string& path, const std::string&) { fs::remove(path); }},
      {"a folder put in its place", Becomes::NotAFile,
       [](const std::string& path, const std::string&) {
         fs::remove(path);
         fs::create_directory(path);
       }},
      // A link is no file of the run's, whatever it leads to; one that cannot be
      // followed is no reason to stop otherwise.
      {"a link that leads round in a loop put in its place", Becomes::NotAFile,
       [](const std::string& path, const std::string&) {
         fs::remove(path);
         fs::create_symlink(fs::path(path).filename(), path);
       }},
  };
  const std::string killed = dir_.file("as the kill left it");
  // Each new file changed, at each kill that left it in place, and whether every new
  // file had moved in then.
  std::vector<std::string> changed;
  long long step = 1;
  for (; step < 100; ++step) {
    SCOPED_TRACE(step);
    bool ended = false;
    ASSERT_NO_FATAL_FAILURE(EndReplaceAtStep(step, &ended));
    if (!ended) break;
    const std::string staging = StagingIn(folder_);
    std::vector<std::string> placed;
    bool allIn = true;
    for (const std::string& name : kNames) {
      if (fs::exists(staging + "/" + name)) allIn = false;
      else if (BytesAt(folder_ + "/" + name) == kNewSet.at(name)) placed.push_back(name);
    }
    if (placed.empty()) {
      ASSERT_TRUE(RecoverKeyFolder(folder_).ok);
      continue;
    }
    fs::remove_all(killed);
    fs::copy(folder_, killed, fs::copy_options::recursive);
    for (const std::string& name : placed) {
      changed.push_back(name + (allIn ? ", every new file in" : ""));
      const std::string path = folder_ + "/" + name;
      for (const Change& change : changes) {
        SCOPED_TRACE(name + " " + change.name);
        fs::remove_all(folder_);
        fs::copy(killed, folder_, fs::copy_options::recursive);
        change.make(path, kNewSet.at(name));
        const std::string users = BytesAt(path).value_or("<not a file>");
        const Files folderBefore = Contents(folder_), stagingBefore = Contents(staging, true);
        KeyFolderRecovery recovery = RecoverKeyFolder(folder_);
        const RecoveryBox box = ReadRecoveryBox(recovery.message);
        EXPECT_EQ(box.unknown, std::vector<std::string>{}) << recovery.message;
        if (change.becomes == Becomes::TheSameBytes || (change.becomes == Becomes::Nothing && !allIn)) {
          // The run's own file, or none before every new file was in: put right as after
          // any kill.
          EXPECT_TRUE(recovery.ok) << recovery.message;
          EXPECT_EQ(Contents(folder_), allIn ? kNewSet : kOldSet);
          EXPECT_EQ(box.head, allIn ? 443u : 442u) << recovery.message;
          continue;
        }
        if (allIn && change.becomes == Becomes::OtherBytes) {
          // Finished: the user's file stays, the other new files stay, the earlier go.
          EXPECT_TRUE(recovery.ok) << recovery.message;
          Files expected = kNewSet;
          expected[name] = users;
          EXPECT_EQ(Contents(folder_), expected);
          EXPECT_EQ(recovery.message,
                    CommitPutRight(443, folder_) + "\n" +
                        FormatText(LoadResString(556).c_str(), path.c_str()));
          continue;
        }
        // Stopped: nothing moved or removed, and the box says where each file is.
        EXPECT_FALSE(recovery.ok);
        EXPECT_EQ(Contents(folder_), folderBefore) << "nothing moved or removed";
        EXPECT_EQ(Contents(staging, true), stagingBefore);
        EXPECT_EQ(BytesAt(path).value_or("<not a file>"), users);
        ExpectWhereEachFileIsSo(box, kNewSet, kOldSet);
        std::vector<std::string> newFiles = box.newInPlace;
        for (const auto* more : {&box.newStaged, &box.notTheRuns, &box.notAFile, &box.gone}) {
          newFiles.insert(newFiles.end(), more->begin(), more->end());
        }
        EXPECT_EQ(newFiles.size(), kNames.size()) << "a line for each new file: " << recovery.message;
        EXPECT_EQ(box.earlierKept.size(), kOldSet.size()) << "a line for each earlier file: " << recovery.message;
        if (allIn) {
          // Neither finished nor undone: the user takes back what they want.
          EXPECT_EQ(box.head, 558u) << recovery.message;
          EXPECT_EQ(box.lines, std::vector<unsigned>{560}) << recovery.message;
          EXPECT_EQ(change.becomes == Becomes::Nothing ? box.gone : box.notAFile, std::vector<std::string>{path});
          EXPECT_EQ(RecoverKeyFolder(folder_).message, recovery.message) << "the next run finds the same";
          continue;
        }
        EXPECT_EQ(box.head, 538u) << recovery.message;
        EXPECT_EQ(box.lines, std::vector<unsigned>{546}) << recovery.message;
        // Each new file of the run's in the key folder is among what the next run removes.
        for (const std::string& path : box.newInPlace) {
          EXPECT_NE(std::find(box.removes.begin(), box.removes.end(), path), box.removes.end()) << recovery.message;
        }
        EXPECT_EQ(change.becomes == Becomes::NotAFile ? box.notAFile : box.notTheRuns, std::vector<std::string>{path});
        // The user moves the file away; the next run does what the box said, and puts the
        // earlier set back whole.
        fs::rename(path, dir_.file("mine"));
        const std::map<std::string, std::string> before = KeyFolderFiles(folder_);
        recovery = RecoverKeyFolder(folder_);
        EXPECT_TRUE(recovery.ok) << recovery.message;
        EXPECT_EQ(recovery.message, CommitPutRight(442, folder_));
        ExpectTheNextRunDidWhatTheBoxSaid(box, before, KeyFolderFiles(folder_), kOldSet);
        EXPECT_EQ(Contents(folder_), kOldSet);
        EXPECT_EQ(BytesAt(dir_.file("mine")).value_or("<not a file>"), users);
        fs::remove_all(dir_.file("mine"));
      }
    }
    fs::remove_all(folder_);
    fs::copy(killed, folder_, fs::copy_options::recursive);
    ASSERT_TRUE(RecoverKeyFolder(folder_).ok);
  }
  ASSERT_LT(step, 100) << "the commit never finished";
  // On a file system that never hands a number back (tmpfs) the new file always has
  // another one: the rows then show only that the bytes decide.
  if (HandsBackInodeNumbers(folder_)) {
    EXPECT_FALSE(numberCameBack.empty()) << "no file removed and written anew got its inode number back";
  }
  // Killed before the second and the third move in, before the look for other
  // spellings, and before the folder's sync.
  EXPECT_EQ(changed, (std::vector<std::string>{
                         "pubkeys.key", "pubkeys.key", "Public.iks",
                         "pubkeys.key, every new file in", "Public.iks, every new file in", "secret.key, every new file in",
                         "pubkeys.key, every new file in", "Public.iks, every new file in", "secret.key, every new file in"}));
}

// A staging folder is removed in an order that a kill at any step leaves right: what
// was moved aside first, then the record, then the new files, the mark and the folder.
// Ended at every removal, after a commit, a one-file write, a trial, and recovery's
// finish and undo, the next run leaves no staging folder, shows no box about one whose
// record went, and the key folder holds the one whole set that the step had reached.
TEST_F(KeyFolderStagingTest, ARunEndedWhileItRemovesItsStagingFolderLeavesNothingTheNextRunStopsOn) {
  const Files kOldSetNewRandom = [] { Files f = kOldSet; f["random.bin"] = "new random"; return f; }();
  const std::vector<std::string> kKeptRemoved = {
      "remove ./<staging>/Public.iks.kept", "remove ./<staging>/private.key.kept", "remove ./<staging>/pubkeys.key.kept",
      "remove ./<staging>/random.bin.kept", "remove ./<staging>/secret.key.kept"};
  const std::vector<std::string> kNewRemoved = {"remove ./<staging>/Public.iks", "remove ./<staging>/pubkeys.key",
                                                "remove ./<staging>/secret.key"};
  const std::vector<std::string> kLast = {"remove ./<staging>/<staging>", "remove ./<staging>"};
  auto endReplaceAt = [&](long long step) {
    bool ended = false;
    EndReplaceAtStep(step, &ended);
    EXPECT_TRUE(ended);
  };
  const struct Case {
    const char* name;
    std::function<void()> before;  // what the folder holds before the step
    std::function<void()> step;    // the step whose removals are ended
    Files after;
    std::vector<std::string> removals;  // its removals, in their order
  } cases[] = {
      {"a commit", [&] { PutOldSet(); },
       [&] {
         KeyFolderStaging staging(folder_);
         for (const auto& [name, bytes] : kNewSet) WriteFileBytes(staging.File(name), bytes);
         (void)staging.Commit(kNames, kObsolete, KeyFolderLook(folder_, kAllNames));
       },
       kNewSet,
       Joined({kKeptRemoved, {"remove ./<staging>/.commit"}, kLast})},
      {"a one-file write", [&] { PutOldSet(); },
       [&] {
         const KeyFolderLook look(folder_, kAllNames);
         (void)WriteFileAsFound(look, "random.bin", "new random");
       },
       kOldSetNewRandom, Joined({{"remove ./<staging>/random.bin.kept", "remove ./<staging>/.commit"}, kLast})},
      {"a trial", [&] { PutOldSet(); },
       [&] {
         KeyFolderStaging staging(folder_);
         const KeyFolderLook look(folder_, kAllNames);
         (void)staging.TryMovingAside({"Public.iks"}, look);
       },
       kOldSet, Joined({{"remove ./<staging>/.commit"}, kLast})},
      {"recovery's finish", [&] { endReplaceAt(16); }, [&] { (void)RecoverKeyFolder(folder_); }, kNewSet,
       Joined({kKeptRemoved, {"remove ./<staging>/.commit"}, kLast})},
      {"recovery's undo", [&] { endReplaceAt(14); }, [&] { (void)RecoverKeyFolder(folder_); }, kOldSet,
       Joined({{"remove ./<staging>/.commit"}, kNewRemoved, kLast})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> removals = EndAtEveryRemoval(folder_, c.before, c.step, [&](const std::string&) {
      KeyFolderRecovery next = RecoverKeyFolder(folder_);
      EXPECT_TRUE(next.ok) << next.message;
      // While the record stands, the step is finished or undone again and told so;
      // after it, what is left goes without a word.
      const RecoveryBox box = ReadRecoveryBox(next.message);
      EXPECT_NE(box.head, 562u) << next.message;
      EXPECT_TRUE(next.message.empty() || box.head == 443 || box.head == 543) << next.message;
      EXPECT_EQ(Contents(folder_), c.after) << "one whole set, and no staging folder";
    });
    if (HasFailure()) return;
    EXPECT_EQ(Contents(folder_), c.after);
    EXPECT_EQ(removals, c.removals);
  }
}

// A run killed before its last new file moved in; the user changed a new file in place
// and put files of their own in the empty places of earlier files. The box says what the
// next run does once the changed file is moved away, to where it stops (the places
// taken), and what the run after it does once those are moved away too; each run does
// just that, and the second box says the same of the run after. An earlier file the user
// took back by hand in the meantime is never said to be kept in the staging folder.
TEST_F(KeyFolderStagingTest, WhereANewFileAndAnEarlierFilesPlaceAreTakenEveryRunDoesWhatTheBoxSaid) {
  const struct Case {
    const char* name;
    std::vector<std::string> taken;  // earlier files' places the user took
    std::vector<std::string> takenBack;  // earlier files the user took back from the staging folder
    bool markGone = false;               // the staging folder lost its mark
  } cases[] = {
      {"one place taken", {"random.bin"}, {}},
      {"two places taken", {"random.bin", "private.key"}, {}},
      {"one place taken, an earlier file taken back", {"random.bin"}, {"private.key"}},
      {"one place taken, the staging folder's mark gone", {"random.bin"}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool ended = false;
    ASSERT_NO_FATAL_FAILURE(EndReplaceAtStep(15, &ended));  // two new files in, the third not
    ASSERT_TRUE(ended);
    const std::string staging = StagingIn(folder_);
    WriteInPlace(folder_ + "/pubkeys.key", "the user's store");
    for (const std::string& name : c.taken) WriteFileBytes(folder_ + "/" + name, "mine: " + name);
    for (const std::string& name : c.takenBack) fs::rename(staging + "/" + name + ".kept", dir_.file(name));
    if (c.markGone) fs::remove(staging + "/" + fs::path(staging).filename().string());

    KeyFolderRecovery first = RecoverKeyFolder(folder_);
    EXPECT_FALSE(first.ok);
    const RecoveryBox box = ReadRecoveryBox(first.message);
    EXPECT_EQ(box.head, 538u) << first.message;
    EXPECT_EQ(box.unknown, std::vector<std::string>{}) << first.message;
    ExpectWhereEachFileIsSo(box, kNewSet, kOldSet);
    for (const std::string& name : c.takenBack) {
      for (const auto& [target, aside] : box.earlierKept) EXPECT_NE(target, folder_ + "/" + name) << first.message;
    }
    ASSERT_TRUE(box.runAfter) << "the box says what the run after does: " << first.message;
    EXPECT_EQ(box.lines.back(), c.taken.size() == 1 ? 571u : 572u) << first.message;
    EXPECT_EQ(box.removes, std::vector<std::string>{}) << "the run stops before it removes: " << first.message;
    // Each new file of the run's in the key folder goes back into the staging folder.
    std::vector<std::string> movedBack;
    for (const auto& [target, into] : box.movesBack) movedBack.push_back(target);
    EXPECT_EQ(std::set<std::string>(movedBack.begin(), movedBack.end()),
              std::set<std::string>(box.newInPlace.begin(), box.newInPlace.end()))
        << first.message;

    // The user moves the changed file away: the next run does what the box said, and
    // stops at the places taken.
    fs::rename(folder_ + "/pubkeys.key", dir_.file("my store"));
    Files before = KeyFolderFiles(folder_);
    KeyFolderRecovery second = RecoverKeyFolder(folder_);
    EXPECT_FALSE(second.ok);
    ExpectTheNextRunDidWhatTheBoxSaid(box, before, KeyFolderFiles(folder_), kOldSet);
    const RecoveryBox stopped = ReadRecoveryBox(second.message);
    EXPECT_EQ(stopped.head, 569u) << second.message;
    ExpectWhereEachFileIsSo(stopped, kNewSet, kOldSet);
    EXPECT_EQ(stopped.lines.back(), c.taken.size() == 1 ? 546u : 547u) << second.message;
    // It says the same of the run after as the first box did.
    EXPECT_EQ(stopped.putsBack, box.runAfter->putsBack) << second.message;
    EXPECT_EQ(stopped.removes, box.runAfter->removes) << second.message;

    // The user moves their files in the earlier places away too: the run after does what
    // both boxes said, and the folder holds the earlier set but what the user took back.
    for (const std::string& name : c.taken) fs::rename(folder_ + "/" + name, dir_.file("mine " + name));
    before = KeyFolderFiles(folder_);
    KeyFolderRecovery third = RecoverKeyFolder(folder_);
    EXPECT_TRUE(third.ok) << third.message;
    ExpectTheNextRunDidWhatTheBoxSaid(*box.runAfter, before, KeyFolderFiles(folder_), kOldSet);
    Files expected = kOldSet;
    for (const std::string& name : c.takenBack) expected.erase(name);
    EXPECT_EQ(Contents(folder_), expected);
    for (const std::string& name : c.taken) EXPECT_EQ(ReadFileBytes(dir_.file("mine " + name)), "mine: " + name);
    EXPECT_EQ(ReadFileBytes(dir_.file("my store")), "the user's store");
    for (const std::string& name : c.takenBack) EXPECT_EQ(ReadFileBytes(dir_.file(name)), kOldSet.at(name));
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    if (HasFailure()) return;
  }
}

// A staging folder that lost its mark, its record of this version: a file at the place of
// a new file not yet in place whose bytes are not the run's is the user's. The box never
// says the next run removes it, and that run keeps it, with the folder that holds it.
TEST_F(KeyFolderStagingTest, AFileOfTheUsersInAStagingFolderThatLostItsMarkIsNeverSaidToGo) {
  bool ended = false;
  ASSERT_NO_FATAL_FAILURE(EndReplaceAtStep(15, &ended));  // two new files in, secret.key not
  ASSERT_TRUE(ended);
  const std::string staging = StagingIn(folder_);
  fs::remove(staging + "/" + fs::path(staging).filename().string());
  WriteFileBytes(staging + "/secret.key", "the user's secret");
  WriteInPlace(folder_ + "/pubkeys.key", "the user's store");

  KeyFolderRecovery first = RecoverKeyFolder(folder_);
  EXPECT_FALSE(first.ok);
  const RecoveryBox box = ReadRecoveryBox(first.message);
  EXPECT_EQ(box.head, 538u) << first.message;
  EXPECT_EQ(std::find(box.removes.begin(), box.removes.end(), staging + "/secret.key"), box.removes.end())
      << first.message;

  fs::rename(folder_ + "/pubkeys.key", dir_.file("my store"));
  const Files before = KeyFolderFiles(folder_);
  KeyFolderRecovery next = RecoverKeyFolder(folder_);
  EXPECT_TRUE(next.ok) << next.message;
  ExpectTheNextRunDidWhatTheBoxSaid(box, before, KeyFolderFiles(folder_), kOldSet);
  Files expected = kOldSet;
  expected["<staging>"] = "<dir>";
  EXPECT_EQ(Contents(folder_), expected);
  EXPECT_EQ(ReadFileBytes(staging + "/secret.key"), "the user's secret");
  EXPECT_TRUE(Says(next.message, 534)) << next.message;
}

// A staging folder of ours whose record went: an entry of it that cannot be looked at
// may be an earlier key moved aside, so the recovery stops and nothing of it goes.
TEST_F(KeyFolderStagingTest, AnEntryOfAFolderWithoutItsRecordThatCannotBeLookedAtKeepsTheFolder) {
  PutOldSet();
  const std::string staging = folder_ + "/.trovax-new-kKkKkK";
  MakeStaging(staging);
  fs::rename(folder_ + "/secret.key", staging + "/secret.key.kept");
  const Files before = Contents(staging, true);
  KeyFolderRecovery recovery;
  {
    FileFailureSeam seam({.failAtStep = 1, .pathSuffix = "/secret.key.kept", .onlyStep = FileStep::Look,
                          .errorNumber = EIO});
    recovery = RecoverKeyFolder(folder_);
    EXPECT_TRUE(seam.Triggered());
  }
  EXPECT_FALSE(recovery.ok);
  EXPECT_TRUE(Says(recovery.message, 468)) << recovery.message;
  ASSERT_TRUE(fs::is_directory(staging));
  EXPECT_EQ(Contents(staging, true), before);
}

// A staging folder of ours whose record went, and whose one entry of the user's goes in
// the moment between the look that stops the recovery and the listing of its box: the
// box says that the folder holds no file, never ends on "What it holds:"; and the next
// run removes the folder, now holding only its mark, without a word.
TEST_F(KeyFolderStagingTest, AFolderWithoutItsRecordThatLosesItsLastFileMeanwhileIsSaidToHoldNone) {
  PutOldSet();
  const std::string staging = folder_ + "/.trovax-new-kKkKk2";
  MakeStaging(staging);
  WriteFileBytes(staging + "/notes.txt", "mine");
  KeyFolderRecovery recovery;
  {
    // The first look at it judges the folder; it goes before the second, the box's.
    FileFailureSeam seam({.failAtStep = 2, .pathSuffix = "/notes.txt", .onlyStep = FileStep::Look,
                          .beforeStep = [&] { fs::remove(staging + "/notes.txt"); }});
    recovery = RecoverKeyFolder(folder_);
    EXPECT_TRUE(seam.Triggered());
  }
  EXPECT_FALSE(recovery.ok);
  EXPECT_EQ(recovery.message, FormatText(LoadResString(562).c_str(), staging.c_str()) + "\n" + LoadResString(576) +
                                  "\n" + FormatText(LoadResString(561).c_str(), staging.c_str()));
  recovery = RecoverKeyFolder(folder_);
  EXPECT_TRUE(recovery.ok) << recovery.message;
  EXPECT_EQ(recovery.message, "");
  EXPECT_EQ(Contents(folder_), kOldSet);
}

// A file swapped for the user's in the very moment the recovery moves a new file back
// into the staging folder is found there by its bytes: it goes back where it stood, and
// the recovery stops, naming it, before it changes anything more.
TEST_F(KeyFolderStagingTest, AFileSwappedWhileTheRecoveryMovesItBackGoesBack) {
  // Ended with two new files in place, before the third moves in.
  long long step = 1;
  for (; step < 100; ++step) {
    bool ended = false;
    ASSERT_NO_FATAL_FAILURE(EndReplaceAtStep(step, &ended));
    ASSERT_TRUE(ended) << "the commit ended by itself before two new files were in place";
    const Files left = Contents(folder_);
    if (left.count("Public.iks") && left.at("Public.iks") == kNewSet.at("Public.iks") && !left.count("secret.key")) break;
    ASSERT_TRUE(RecoverKeyFolder(folder_).ok);
  }
  ASSERT_LT(step, 100);
  const std::string staging = StagingIn(folder_);
  KeyFolderRecovery recovery;
  {
    FileFailureSeam seam({.failAtStep = 1, .pathSuffix = staging + "/Public.iks", .onlyStep = FileStep::Rename,
                          .beforeStep = [&] { RenameACopyOver(folder_ + "/Public.iks", "NEW PUBLIC"); }});
    recovery = RecoverKeyFolder(folder_);
    EXPECT_TRUE(seam.Triggered());
  }
  EXPECT_FALSE(recovery.ok);
  // The undo stopped part-way: the box names the file, says where each file is, and what
  // the next run does once the user has moved it away.
  const RecoveryBox box = ReadRecoveryBox(recovery.message);
  EXPECT_EQ(box.head, 569u) << recovery.message;
  EXPECT_EQ(std::set<std::string>(box.notTheRuns.begin(), box.notTheRuns.end()),
            std::set<std::string>{folder_ + "/Public.iks"})
      << recovery.message;
  EXPECT_EQ(box.lines.back(), 546u) << recovery.message;
  ExpectWhereEachFileIsSo(box, kNewSet, kOldSet);
  EXPECT_EQ(ReadFileBytes(folder_ + "/Public.iks"), "NEW PUBLIC");
  EXPECT_FALSE(fs::exists(staging + "/Public.iks"));

  fs::rename(folder_ + "/Public.iks", dir_.file("mine"));
  const Files before = KeyFolderFiles(folder_);
  recovery = RecoverKeyFolder(folder_);
  EXPECT_TRUE(recovery.ok) << recovery.message;
  ExpectTheNextRunDidWhatTheBoxSaid(box, before, KeyFolderFiles(folder_), kOldSet);
  EXPECT_EQ(Contents(folder_), kOldSet);
  EXPECT_EQ(ReadFileBytes(dir_.file("mine")), "NEW PUBLIC");
}

// What recovery finds that is no commit of its own stays as it is: a folder is ours by
// its mark (a file of the folder's own name that holds what no file of the user's holds
// by chance), never by its name or its shape alone. A folder of the staging shape that
// holds a commit record is put right whatever its mark, so that no keys stay hidden in
// it, and then loses only what the record names.
TEST_F(KeyFolderStagingTest, RecoveryLeavesWhatIsNoCommitOfItsOwnAndStopsAtWhatItCannotRead) {
  const std::string renamed = folder_ + "/.trovax-new-backup";
  struct Case {
    const char* name;
    std::function<void(const std::string& folder)> leave;  // what a killed run or the user left
    bool ok;
    std::string message;  // what the recovery says; "" for nothing, when ok
    Files after;          // the folder afterwards, its own files included
    std::string users{};  // a folder of the user's that keeps what it holds
    Files holds{};
  } cases[] = {
      {"nothing", [](const std::string&) {}, true, "", kOldSet},
      {"a staging folder without its record",
       [](const std::string& folder) {
         MakeStaging(folder + "/.trovax-new-aaaaaa");
         WriteFileBytes(folder + "/.trovax-new-aaaaaa/secret.key", "new secret");
       },
       true, "", kOldSet},
      {"a staging folder without its record, holding what a run makes before it",
       [](const std::string& folder) {
         // New files, a write's temporary file and the record's, and a certificate's
         // folder made whole there.
         MakeStaging(folder + "/.trovax-new-aaaaab");
         WriteFileBytes(folder + "/.trovax-new-aaaaab/secret.key", "new secret");
         WriteFileBytes(folder + "/.trovax-new-aaaaab/.pubkeys.key.tmp-a1B2c3", "new st");
         WriteFileBytes(folder + "/.trovax-new-aaaaab/..commit.tmp-a1B2c3", "trovax key");
         fs::create_directory(folder + "/.trovax-new-aaaaab/USER01_261213");
         WriteFileBytes(folder + "/.trovax-new-aaaaab/USER01_261213/USER01_261213_certificate.pem", "certificate");
         WriteFileBytes(folder + "/.trovax-new-aaaaab/USER01_261213/.USER01_261213_certificate.pfx.tmp-Zz9Yy8", "pf");
       },
       true, "", kOldSet},
      // A record that went while the earlier keys were aside: a tool that cleans up, or
      // a hand, removed it. Nothing in the folder goes unread, and the user hears which
      // files are the earlier ones.
      {"a staging folder whose record went, the earlier keys aside in it",
       [](const std::string& folder) {
         MakeStaging(folder + "/.trovax-new-cuTsho");
         for (const char* name : {"secret.key", "Public.iks", "pubkeys.key"}) {
           fs::rename(folder + "/" + name, folder + "/.trovax-new-cuTsho/" + name + ".kept");
         }
         WriteFileBytes(folder + "/.trovax-new-cuTsho/secret.key", "new secret");
         WriteFileBytes(folder + "/Public.iks", "new public");
         WriteFileBytes(folder + "/pubkeys.key", "new store");
       },
       false,
       FormatText(LoadResString(562).c_str(), (folder_ + "/.trovax-new-cuTsho").c_str()) + "\n" +
           FormatText(LoadResString(555).c_str(), (folder_ + "/Public.iks").c_str(),
                      (folder_ + "/.trovax-new-cuTsho/Public.iks.kept").c_str()) + "\n" +
           FormatText(LoadResString(555).c_str(), (folder_ + "/pubkeys.key").c_str(),
                      (folder_ + "/.trovax-new-cuTsho/pubkeys.key.kept").c_str()) + "\n" +
           FormatText(LoadResString(553).c_str(), (folder_ + "/.trovax-new-cuTsho/secret.key").c_str()) + "\n" +
           FormatText(LoadResString(555).c_str(), (folder_ + "/secret.key").c_str(),
                      (folder_ + "/.trovax-new-cuTsho/secret.key.kept").c_str()) + "\n" +
           FormatText(LoadResString(560).c_str(), folder_.c_str(), (folder_ + "/.trovax-new-cuTsho").c_str()),
       [] {
         Files f = kOldSet;
         f.erase("secret.key");
         f["Public.iks"] = "new public";
         f["pubkeys.key"] = "new store";
         f["<staging>"] = "<dir>";
         return f;
       }(),
       folder_ + "/.trovax-new-cuTsho",
       Files{{".trovax-new-cuTsho", MarkText(".trovax-new-cuTsho")},
             {"secret.key.kept", "old secret"},
             {"Public.iks.kept", "old public"},
             {"pubkeys.key.kept", "old store"},
             {"secret.key", "new secret"}}},
      // Only what a run writes there before its record is a run's: anything else, of any
      // name or kind, stops the run, and the box names it.
      {"a staging folder whose record went, holding what no run makes there",
       [](const std::string& folder) {
         MakeStaging(folder + "/.trovax-new-cuTlnk");
         fs::create_symlink("../secret.key", folder + "/.trovax-new-cuTlnk/secret.key");
       },
       false,
       FormatText(LoadResString(562).c_str(), (folder_ + "/.trovax-new-cuTlnk").c_str()) + "\n" +
           FormatText(LoadResString(577).c_str(), (folder_ + "/.trovax-new-cuTlnk/secret.key").c_str()) + "\n" +
           FormatText(LoadResString(561).c_str(), (folder_ + "/.trovax-new-cuTlnk").c_str()),
       [] { Files f = kOldSet; f["<staging>"] = "<dir>"; return f; }()},
      {"a staging folder whose record went, holding a file of a name no run writes",
       [](const std::string& folder) {
         MakeStaging(folder + "/.trovax-new-cuTtxt");
         WriteFileBytes(folder + "/.trovax-new-cuTtxt/secret.key", "new secret");
         WriteFileBytes(folder + "/.trovax-new-cuTtxt/notes.txt", "mine");
       },
       false,
       FormatText(LoadResString(562).c_str(), (folder_ + "/.trovax-new-cuTtxt").c_str()) + "\n" +
           FormatText(LoadResString(577).c_str(), (folder_ + "/.trovax-new-cuTtxt/notes.txt").c_str()) + "\n" +
           FormatText(LoadResString(553).c_str(), (folder_ + "/.trovax-new-cuTtxt/secret.key").c_str()) + "\n" +
           FormatText(LoadResString(561).c_str(), (folder_ + "/.trovax-new-cuTtxt").c_str()),
       [] { Files f = kOldSet; f["<staging>"] = "<dir>"; return f; }(), folder_ + "/.trovax-new-cuTtxt",
       Files{{".trovax-new-cuTtxt", MarkText(".trovax-new-cuTtxt")}, {"secret.key", "new secret"},
             {"notes.txt", "mine"}}},
      {"a staging folder whose record went, holding a folder inside a folder",
       [](const std::string& folder) {
         MakeStaging(folder + "/.trovax-new-cuTdir");
         fs::create_directories(folder + "/.trovax-new-cuTdir/USER01_261213/inner");
         WriteFileBytes(folder + "/.trovax-new-cuTdir/USER01_261213/inner/secret.key.kept", "old secret");
       },
       false,
       FormatText(LoadResString(562).c_str(), (folder_ + "/.trovax-new-cuTdir").c_str()) + "\n" +
           FormatText(LoadResString(577).c_str(), (folder_ + "/.trovax-new-cuTdir/USER01_261213").c_str()) + "\n" +
           FormatText(LoadResString(561).c_str(), (folder_ + "/.trovax-new-cuTdir").c_str()),
       [] { Files f = kOldSet; f["<staging>"] = "<dir>"; return f; }()},
      // Each entry is judged on its own, those after a certificate folder too: the one
      // certificate folder a run makes there is named as its new file, and anything else
      // stops the run.
      {"a staging folder whose record went, holding a certificate folder and an earlier file after it",
       [](const std::string& folder) {
         MakeStaging(folder + "/.trovax-new-cuTce1");
         fs::create_directory(folder + "/.trovax-new-cuTce1/USER01_261213");
         WriteFileBytes(folder + "/.trovax-new-cuTce1/USER01_261213/USER01_261213_certificate.pem", "certificate");
         fs::rename(folder + "/secret.key", folder + "/.trovax-new-cuTce1/secret.key.kept");
       },
       false,
       FormatText(LoadResString(562).c_str(), (folder_ + "/.trovax-new-cuTce1").c_str()) + "\n" +
           FormatText(LoadResString(553).c_str(), (folder_ + "/.trovax-new-cuTce1/USER01_261213").c_str()) + "\n" +
           FormatText(LoadResString(555).c_str(), (folder_ + "/secret.key").c_str(),
                      (folder_ + "/.trovax-new-cuTce1/secret.key.kept").c_str()) + "\n" +
           FormatText(LoadResString(563).c_str(), folder_.c_str(), (folder_ + "/.trovax-new-cuTce1").c_str()),
       [] { Files f = kOldSet; f.erase("secret.key"); f["<staging>"] = "<dir>"; return f; }(),
       folder_ + "/.trovax-new-cuTce1",
       Files{{".trovax-new-cuTce1", MarkText(".trovax-new-cuTce1")}, {"USER01_261213", "<dir>"},
             {"secret.key.kept", "old secret"}}},
      {"a staging folder whose record went, holding a certificate folder and a file of the user's after it",
       [](const std::string& folder) {
         MakeStaging(folder + "/.trovax-new-cuTce2");
         fs::create_directory(folder + "/.trovax-new-cuTce2/USER01_261213");
         WriteFileBytes(folder + "/.trovax-new-cuTce2/notes.txt", "mine");
       },
       false,
       FormatText(LoadResString(562).c_str(), (folder_ + "/.trovax-new-cuTce2").c_str()) + "\n" +
           FormatText(LoadResString(553).c_str(), (folder_ + "/.trovax-new-cuTce2/USER01_261213").c_str()) + "\n" +
           FormatText(LoadResString(577).c_str(), (folder_ + "/.trovax-new-cuTce2/notes.txt").c_str()) + "\n" +
           FormatText(LoadResString(561).c_str(), (folder_ + "/.trovax-new-cuTce2").c_str()),
       [] { Files f = kOldSet; f["<staging>"] = "<dir>"; return f; }(), folder_ + "/.trovax-new-cuTce2",
       Files{{".trovax-new-cuTce2", MarkText(".trovax-new-cuTce2")}, {"USER01_261213", "<dir>"},
             {"notes.txt", "mine"}}},
      // A name of the writer's temporary files' shape is a run's only for a file a run
      // writes there.
      {"a staging folder whose record went, holding a file of the user's named like a temporary file",
       [](const std::string& folder) {
         MakeStaging(folder + "/.trovax-new-cuTtmp");
         WriteFileBytes(folder + "/.trovax-new-cuTtmp/.notes.txt.tmp-a1B2c3", "mine");
       },
       false,
       FormatText(LoadResString(562).c_str(), (folder_ + "/.trovax-new-cuTtmp").c_str()) + "\n" +
           FormatText(LoadResString(577).c_str(), (folder_ + "/.trovax-new-cuTtmp/.notes.txt.tmp-a1B2c3").c_str()) +
           "\n" + FormatText(LoadResString(561).c_str(), (folder_ + "/.trovax-new-cuTtmp").c_str()),
       [] { Files f = kOldSet; f["<staging>"] = "<dir>"; return f; }(), folder_ + "/.trovax-new-cuTtmp",
       Files{{".trovax-new-cuTtmp", MarkText(".trovax-new-cuTtmp")}, {".notes.txt.tmp-a1B2c3", "mine"}}},
      {"a staging folder whose record went, holding a folder of a certificate folder's name with a file of the user's",
       [](const std::string& folder) {
         MakeStaging(folder + "/.trovax-new-cuTce3");
         fs::create_directory(folder + "/.trovax-new-cuTce3/USER01_261213");
         WriteFileBytes(folder + "/.trovax-new-cuTce3/USER01_261213/notes.txt", "mine");
       },
       false,
       FormatText(LoadResString(562).c_str(), (folder_ + "/.trovax-new-cuTce3").c_str()) + "\n" +
           FormatText(LoadResString(577).c_str(), (folder_ + "/.trovax-new-cuTce3/USER01_261213").c_str()) + "\n" +
           FormatText(LoadResString(561).c_str(), (folder_ + "/.trovax-new-cuTce3").c_str()),
       [] { Files f = kOldSet; f["<staging>"] = "<dir>"; return f; }(), folder_ + "/.trovax-new-cuTce3",
       Files{{".trovax-new-cuTce3", MarkText(".trovax-new-cuTce3")}, {"USER01_261213", "<dir>"}}},
      // bank_.iks is a file a run stages: a run killed while it wrote it left what the next
      // run removes without a word.
      {"a staging folder without its record, killed while bank_.iks was written",
       [](const std::string& folder) {
         MakeStaging(folder + "/.trovax-new-aaaaac");
         WriteFileBytes(folder + "/.trovax-new-aaaaac/.bank_.iks.tmp-Qw3Er4", "network k");
       },
       true, "", kOldSet},
      {"a staging folder cut short before its mark",
       [](const std::string& folder) { fs::create_directory(folder + "/.trovax-new-Aaaaaa"); }, true, "", kOldSet},
      {"a staging folder renamed by hand, its record and all",
       [](const std::string& folder) {
         // It carries no mark of its own name; its record names a new file that is not the
         // one there now, and nothing that was moved. Put right, it loses only its record.
         MakeStaging(folder + "/.trovax-new-Bbbbbb");
         fs::rename(folder + "/.trovax-new-Bbbbbb", folder + "/.trovax-new-backup");
         WriteFileBytes(folder + "/.trovax-new-backup/secret.key", "saved by hand");
         WriteFileBytes(folder + "/.trovax-new-backup/.commit",
                        "trovax key set commit\nnew\tsecret.key\tsecret.key\t1:1\nkept\tPublic.iks\tPublic.iks\n");
       },
       true, FormatText(LoadResString(534).c_str(), renamed.c_str()),
       [] { Files f = kOldSet; f["<staging>"] = "<dir>"; return f; }(), renamed,
       Files{{"secret.key", "saved by hand"}, {".trovax-new-Bbbbbb", MarkText(".trovax-new-Bbbbbb")}}},
      {"a folder of the user's named like a staging folder, a key file of theirs in it",
       [](const std::string& folder) {
         fs::create_directory(folder + "/.trovax-new-backup");
         WriteFileBytes(folder + "/.trovax-new-backup/secret.key", "saved by hand");
       },
       true, "", [] { Files f = kOldSet; f["<staging>"] = "<dir>"; return f; }(), renamed,
       Files{{"secret.key", "saved by hand"}}},
      {"a folder of the user's named like a staging folder, a file of its own name in it",
       [](const std::string& folder) {
         fs::create_directory(folder + "/.trovax-new-photos");
         WriteFileBytes(folder + "/.trovax-new-photos/.trovax-new-photos", "my photo list");
         WriteFileBytes(folder + "/.trovax-new-photos/thesis.odt", "my thesis");
       },
       true, "", [] { Files f = kOldSet; f["<staging>"] = "<dir>"; return f; }(), folder_ + "/.trovax-new-photos",
       Files{{".trovax-new-photos", "my photo list"}, {"thesis.odt", "my thesis"}}},
      {"a mark that names another folder",
       [](const std::string& folder) {
         fs::create_directory(folder + "/.trovax-new-cCcCcC");
         WriteFileBytes(folder + "/.trovax-new-cCcCcC/.trovax-new-cCcCcC", MarkText(".trovax-new-dddddd"));
       },
       true, "", [] { Files f = kOldSet; f["<staging>"] = "<dir>"; return f; }(), folder_ + "/.trovax-new-cCcCcC",
       Files{{".trovax-new-cCcCcC", MarkText(".trovax-new-dddddd")}}},
      {"empty folders named like staging folders, but not of their shape",
       [](const std::string& folder) {
         fs::create_directory(folder + "/.trovax-new-abcde");
         fs::create_directory(folder + "/.trovax-new-abcdefg");
       },
       true, "", [] { Files f = kOldSet; f["<staging>"] = "<dir>"; return f; }(), folder_ + "/.trovax-new-abcdefg",
       Files{}},
      {"a damaged record",
       [](const std::string& folder) {
         MakeStaging(folder + "/.trovax-new-bbbbbb");
         WriteFileBytes(folder + "/.trovax-new-bbbbbb/.commit", "trovax key set commit\nnew\t../x\tsecret.key\n");
       },
       false, "", [] { Files f = kOldSet; f["<staging>"] = "<dir>"; return f; }()},
      {"a damaged record, the earlier key aside",
       [](const std::string& folder) {
         MakeStaging(folder + "/.trovax-new-bbbbbc");
         fs::rename(folder + "/secret.key", folder + "/.trovax-new-bbbbbc/secret.key.kept");
         WriteFileBytes(folder + "/.trovax-new-bbbbbc/.commit", "trovax key set commit\nkept\tsecret.key\n");
       },
       false, "", [] { Files f = kOldSet; f.erase("secret.key"); f["<staging>"] = "<dir>"; return f; }(),
       folder_ + "/.trovax-new-bbbbbc",
       Files{{".trovax-new-bbbbbc", MarkText(".trovax-new-bbbbbc")},
             {"secret.key.kept", "old secret"},
             {".commit", "trovax key set commit\nkept\tsecret.key\n"}}},
      // A record's places are plain names of files in the staging folder: one that goes
      // through a link, or is one, would reach what the link names.
      {"a record whose place goes through a link in the staging folder",
       [](const std::string& folder) {
         MakeStaging(folder + "/.trovax-new-eeeeee");
         fs::create_directory(folder + "/../elsewhere");
         WriteFileBytes(folder + "/../elsewhere/x", "elsewhere");
         fs::create_directory_symlink("../../elsewhere", folder + "/.trovax-new-eeeeee/sub");
         fs::remove(folder + "/secret.key");
         WriteFileBytes(folder + "/.trovax-new-eeeeee/.commit",
                        "trovax key set commit\nnew\tpubkeys.key\tpubkeys.key\t-\nkept\tsecret.key\tsub/x\n");
       },
       false, "", [] { Files f = kOldSet; f.erase("secret.key"); f["<staging>"] = "<dir>"; return f; }()},
      {"a record whose place is a link in the staging folder",
       [](const std::string& folder) {
         MakeStaging(folder + "/.trovax-new-ffffff");
         fs::create_directory(folder + "/../elsewhere");
         WriteFileBytes(folder + "/../elsewhere/x", "elsewhere");
         fs::create_symlink("../../elsewhere/x", folder + "/.trovax-new-ffffff/secret.key.kept");
         fs::remove(folder + "/secret.key");
         WriteFileBytes(folder + "/.trovax-new-ffffff/.commit",
                        "trovax key set commit\nnew\tpubkeys.key\tpubkeys.key\t-\nkept\tsecret.key\tsecret.key.kept\n");
       },
       false, "", [] { Files f = kOldSet; f.erase("secret.key"); f["<staging>"] = "<dir>"; return f; }()},
      {"a staging folder holding nothing but an empty mark",
       [](const std::string& folder) {
         fs::create_directory(folder + "/.trovax-new-gggggg");
         WriteFileBytes(folder + "/.trovax-new-gggggg/.trovax-new-gggggg", "");
       },
       true, "", kOldSet},
      {"a marked staging folder of the version before, a file of the user's put in it",
       [](const std::string& folder) {
         // Only what its record names goes, and its mark.
         MakeStaging(folder + "/.trovax-new-hhhhhh");
         WriteFileBytes(folder + "/.trovax-new-hhhhhh/notes.txt", "mine");
         WriteFileBytes(folder + "/.trovax-new-hhhhhh/.commit", "trovax key set commit\nnew\tbank_.iks\tbank_.iks\t1:1\n");
       },
       // Its new file had left the staging folder and is gone since: there is nothing
       // to undo, and nothing aside to keep, so the commit is finished.
       true,
       FormatText(LoadResString(543).c_str(), folder_.c_str(), "bank_.iks") + "\n" +
           FormatText(LoadResString(554).c_str(), (folder_ + "/bank_.iks").c_str()) + "\n\n" +
           FormatText(LoadResString(534).c_str(), (folder_ + "/.trovax-new-hhhhhh").c_str()),
       [] { Files f = kOldSet; f["<staging>"] = "<dir>"; return f; }(), folder_ + "/.trovax-new-hhhhhh",
       Files{{"notes.txt", "mine"}}},
      {"a file of the user's named like a record, in a folder of the user's",
       [](const std::string& folder) {
         fs::create_directory(folder + "/.trovax-new-notes1");
         WriteFileBytes(folder + "/.trovax-new-notes1/.commit", "git commit -m 'notes'\n");
       },
       true, "", [] { Files f = kOldSet; f["<staging>"] = "<dir>"; return f; }(), folder_ + "/.trovax-new-notes1",
       Files{{".commit", "git commit -m 'notes'\n"}}},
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
       true, "", [] {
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
       true, "", [] { Files f = kOldSet; f["<staging>"] = "<dir>"; return f; }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutOldSet();
    fs::remove_all(dir_.file("elsewhere"));
    c.leave(folder_);
    KeyFolderRecovery recovery = RecoverKeyFolder(folder_);
    EXPECT_EQ(recovery.ok, c.ok) << recovery.message;
    if (c.ok || !c.message.empty()) {
      EXPECT_EQ(recovery.message, c.message);
    } else {
      // A damaged record: the reason, what the folder holds, and what the user can do.
      EXPECT_TRUE(Says(recovery.message, 444)) << recovery.message;
      EXPECT_NE(recovery.message.find("/.commit is damaged."), std::string::npos) << recovery.message;
      const RecoveryBox box = ReadRecoveryBox(recovery.message);
      EXPECT_EQ(box.head, 444u);
      EXPECT_EQ(box.unknown, std::vector<std::string>{}) << recovery.message;
      if (c.users.empty()) {
        EXPECT_EQ(box.lines, (std::vector<unsigned>{520, 444, 561})) << recovery.message;
      } else {
        EXPECT_EQ(box.lines, (std::vector<unsigned>{520, 444, 563})) << recovery.message;
        EXPECT_EQ(box.earlierKept, (std::vector<std::pair<std::string, std::string>>{
                                       {folder_ + "/secret.key", c.users + "/secret.key.kept"}}));
      }
      EXPECT_EQ(RecoverKeyFolder(folder_).message, recovery.message) << "the next run finds the same";
    }
    EXPECT_EQ(Contents(folder_), c.after);
    if (fs::exists(dir_.file("elsewhere/x"))) {
      EXPECT_EQ(ReadFileBytes(dir_.file("elsewhere/x")), "elsewhere") << "nothing behind a link moved";
    }
    if (!c.users.empty()) {
      ASSERT_TRUE(fs::is_directory(c.users));
      EXPECT_EQ(Contents(c.users, true), c.holds);
    }
    // Nothing the recovery does is done twice: the next one finds nothing more to do.
    if (c.ok) {
      KeyFolderRecovery again = RecoverKeyFolder(folder_);
      EXPECT_EQ(again.message, "");
      EXPECT_EQ(Contents(folder_), c.after);
    }
  }
  EXPECT_TRUE(fs::exists(dir_.file("elsewhere/.commit"))) << "nothing behind the link was touched";
}

// What a kill left of a commit of kNames over kOldSet, in words: whether its record was on
// disk, how many earlier files were aside, and which new files had left the staging
// folder.
std::string WhatTheKillLeft(const std::string& staging) {
  if (!fs::exists(staging + "/.commit")) return "no record";
  int aside = 0;
  for (const auto& [name, bytes] : kOldSet) aside += fs::exists(staging + "/" + name + ".kept");
  std::string in;
  for (const std::string& name : kNames) {
    if (!fs::exists(staging + "/" + name)) in += " " + name;
  }
  return "record, " + std::to_string(aside) + " aside" + (in.empty() ? "" : ", in:" + in);
}

// A commit ended at every step, and then its staging folder lost its mark (removed by
// hand, or by a tool that cleans up), or the power cut left the mark empty, or it is a
// staging folder of an earlier version, whose record holds no bytes of the new files.
// The next recovery still puts one whole set in place, says what it did, and leaves no
// record, no mark and no folder behind, so no keys stay hidden. A record of an earlier
// version cannot tell the run's new file from a file of the user's: once every new file
// had moved in, the commit is finished and the box says which files it cannot tell;
// before that, where a new file is in place, the recovery changes nothing and says
// where each file is, and once the user has moved it away, does what it said: puts the
// old set back. A record of this version in a folder that lost its mark keeps a file of
// the user's in a new file's place just the same.
TEST_F(KeyFolderStagingTest, AStagingFolderWithoutItsMarkOrOfAnEarlierVersionIsPutRightByItsRecord) {
  enum class Record { Digests, Identities, NamesOnly };
  enum class Mark { Removed, Empty, Kept };
  const struct {
    const char* name;
    Mark mark;
    Record record;
    bool usersFile = false;  // the user's file in the place of the first new file in place
  } kinds[] = {
      {"its mark removed", Mark::Removed, Record::Digests},
      {"its mark left empty", Mark::Empty, Record::Digests},
      {"its mark removed, a file of the user's in a new file's place", Mark::Removed, Record::Digests, true},
      {"of the version before, its mark kept", Mark::Kept, Record::Identities},
      {"of the version before, its mark removed", Mark::Removed, Record::Identities},
      {"of the version before that, its mark empty", Mark::Empty, Record::NamesOnly},
  };
  // What each kill left, and what the recovery then did: nothing to tell, undone,
  // finished, or stopped (and undone once the user moved the files away).
  const std::vector<std::string> kills = {
      // Before the look at the folder, and the record's open, write, sync, close and
      // rename.
      "no record", "no record", "no record", "no record", "no record", "no record",
      // Before the staging folder's sync, and each of the five moves aside.
      "record, 0 aside", "record, 0 aside", "record, 1 aside", "record, 2 aside", "record, 3 aside", "record, 4 aside",
      // Before each of the three moves in.
      "record, 5 aside", "record, 5 aside, in: pubkeys.key", "record, 5 aside, in: pubkeys.key Public.iks",
      // Before the look for other spellings, and before the key folder's sync.
      "record, 5 aside, in: pubkeys.key Public.iks secret.key",
      "record, 5 aside, in: pubkeys.key Public.iks secret.key",
  };
  auto outcomes = [&](const char* inPlace, const char* allIn) {
    std::vector<std::string> expected;
    for (const std::string& kill : kills) {
      const char* outcome = kill == "no record" || kill == "record, 0 aside"   ? "nothing"
                            : kill.find(" secret.key") != std::string::npos ? allIn
                            : kill.find(", in:") != std::string::npos       ? inPlace
                                                                            : "undone";
      expected.push_back(kill + ": " + outcome);
    }
    return expected;
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    std::vector<std::string> told;
    long long step = 1;
    for (; step < 100; ++step) {
      SCOPED_TRACE(step);
      bool ended = false;
      ASSERT_NO_FATAL_FAILURE(EndReplaceAtStep(step, &ended));
      if (!ended) break;
      const std::string staging = StagingIn(folder_);
      ASSERT_FALSE(staging.empty());
      const std::string left = WhatTheKillLeft(staging);
      const std::string mark = staging + "/" + fs::path(staging).filename().string();
      if (kind.mark == Mark::Removed) fs::remove(mark);
      if (kind.mark == Mark::Empty) WriteFileBytes(mark, "");
      const bool hasRecord = fs::exists(staging + "/.commit");
      if (hasRecord && kind.record != Record::Digests) {
        RewriteAsEarlierRecord(folder_, staging, kind.record == Record::Identities);
      }
      // The new files that left the staging folder for their places.
      std::vector<std::string> inPlace;
      bool allIn = hasRecord;
      for (const std::string& name : kNames) {
        if (fs::exists(staging + "/" + name)) allIn = false;
        else if (fs::exists(folder_ + "/" + name)) inPlace.push_back(folder_ + "/" + name);
      }
      Files expected = allIn ? kNewSet : kOldSet;
      if (kind.usersFile && !inPlace.empty()) {
        WriteInPlace(inPlace[0], "the user's");
        if (allIn) expected[fs::path(inPlace[0]).filename().string()] = "the user's";
      }
      KeyFolderRecovery recovery = RecoverKeyFolder(folder_);
      const RecoveryBox box = ReadRecoveryBox(recovery.message);
      EXPECT_EQ(box.unknown, std::vector<std::string>{}) << recovery.message;
      std::string outcome = recovery.message.empty() ? "nothing" : "?";
      if (box.head == 538 || box.head == 574) {
        outcome = "stopped";
        EXPECT_FALSE(recovery.ok);
        std::vector<std::string> untold = kind.record == Record::Digests ? box.notTheRuns : box.cannotBeTold;
        EXPECT_EQ(untold, kind.record == Record::Digests ? std::vector<std::string>{inPlace[0]} : inPlace)
            << recovery.message;
        // The head speaks of as many files as may be the user's.
        EXPECT_EQ(box.head, untold.size() == 1 ? 538u : 574u) << recovery.message;
        ExpectWhereEachFileIsSo(box, kNewSet, kOldSet);
        for (const std::string& path : untold) fs::rename(path, dir_.file(fs::path(path).filename().string()));
        const std::map<std::string, std::string> before = KeyFolderFiles(folder_);
        recovery = RecoverKeyFolder(folder_);
        EXPECT_EQ(recovery.message, CommitPutRight(442, folder_));
        ExpectTheNextRunDidWhatTheBoxSaid(box, before, KeyFolderFiles(folder_), kOldSet);
      } else if (box.head == 442) {
        outcome = "undone";
        EXPECT_EQ(recovery.message, CommitPutRight(442, folder_));
      } else if (box.head == 443) {
        outcome = "finished";
        // Each file that cannot be told from one of the user's, or that is not the run's,
        // is named as it stays.
        std::string text = CommitPutRight(443, folder_);
        for (const std::string& path : inPlace) {
          if (kind.record != Record::Digests) text += "\n" + FormatText(LoadResString(557).c_str(), path.c_str());
          else if (kind.usersFile && path == inPlace[0]) text += "\n" + FormatText(LoadResString(556).c_str(), path.c_str());
        }
        EXPECT_EQ(recovery.message, text);
      }
      told.push_back(left + ": " + outcome);
      EXPECT_TRUE(recovery.ok) << recovery.message;
      Files now = Contents(folder_);
      // Before its record a run had touched nothing of the folder's own: what it made is
      // all that is in its folder, which without its mark is nobody's to remove.
      if (!hasRecord) now.erase("<staging>");
      EXPECT_EQ(now, expected) << "one whole set and no staging folder";
    }
    ASSERT_LT(step, 100) << "the commit never finished";
    if (kind.record == Record::Digests) {
      // A file of the user's in a new file's place stops the recovery until it is moved
      // away; the run's own files in place are known by their bytes.
      EXPECT_EQ(told, kind.usersFile ? outcomes("stopped", "finished") : outcomes("undone", "finished"));
    } else {
      EXPECT_EQ(told, outcomes("stopped", "finished"));
    }
  }
}

// Every box of the recovery, in Russian: a commit undone, finished with a file of the
// user's that stays, stopped where a file of the user's stands in a new file's place
// (one or several, a record with or without the new files' bytes), neither finished nor
// undone, a staging folder whose record went or is damaged; for a key set and for one
// file (which is stopped only as neither finished nor undone: a commit of one file that
// has left the staging folder has moved every new file in). Each reads Russian throughout, but for the paths and names it quotes, and each of
// its lines is one of the recovery's texts.
TEST_F(KeyFolderStagingTest, EveryRecoveryBoxReadsInRussian) {
  // A one-file commit (random.bin, written after the keys) ended at `step` in a child.
  auto endWriteAtStep = [&](long long step, bool overAnEarlierFile = true) {
    PutOldSet();
    if (!overAnEarlierFile) fs::remove(folder_ + "/random.bin");
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      const KeyFolderLook look(folder_, kAllNames);
      SetFileFailurePlan(FileFailurePlan{.failAtStep = step, .endsProcess = true});
      _exit(WriteFileAsFound(look, "random.bin", "new random") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), kSeamEndedProcess);
  };
  auto endReplaceAtStep = [&](long long step) {
    bool ended = false;
    ASSERT_NO_FATAL_FAILURE(EndReplaceAtStep(step, &ended));
    ASSERT_TRUE(ended);
  };
  auto mine = [&](const char* name) { WriteInPlace(folder_ + "/" + name, "the user's"); };
  auto earlierRecord = [&] { RewriteAsEarlierRecord(folder_, StagingIn(folder_), true); };
  const FileFailurePlan syncFails{.failAtStep = 1, .onlyStep = FileStep::SyncFolder, .errorNumber = EIO};
  const FileFailurePlan moveFails{.failAtStep = 1, .onlyStep = FileStep::Rename, .errorNumber = EIO};
  // The `step`-th removal of the staging folder fails.
  auto removalFails = [](long long step) {
    return FileFailurePlan{.failAtStep = step, .onlyStep = FileStep::Remove, .errorNumber = EIO};
  };
  // The first move of an undo finds its place taken by `taker` (a file put there in that
  // moment), and the record is damaged meanwhile: the folder cannot be read again.
  auto movedIntoAndDamaged = [&](std::function<std::string()> taker) {
    return FileFailurePlan{.failAtStep = 1, .onlyStep = FileStep::Rename, .beforeStep = [this, taker] {
                             WriteFileBytes(taker(), "mine");
                             WriteFileBytes(StagingIn(folder_) + "/.commit", "damaged");
                           }};
  };
  // The earlier file `name` taken back by hand, over what stands in its place.
  auto takeBack = [&](const char* name) {
    fs::rename(StagingIn(folder_) + "/" + name + ".kept", folder_ + "/" + name);
  };
  const struct Case {
    const char* name;
    std::function<void()> leave;
    unsigned head;
    std::optional<FileFailurePlan> plan{};  // in force while the recovery runs
    int unknown = -1;  // lines of no text of the recovery's: the reason of a step that failed
  } cases[] = {
      // Kills of the key set's commit: before the first move in (step 13), the last (15),
      // and once every new file is in (16).
      {"undone", [&] { endReplaceAtStep(13); }, 442},
      {"finished, the user's file stays", [&] { endReplaceAtStep(16), mine("pubkeys.key"); }, 443},
      {"stopped at a file of the user's, an earlier file's place taken",
       [&] { endReplaceAtStep(15), mine("pubkeys.key"), WriteFileBytes(folder_ + "/private.key", "mine"); }, 538},
      {"stopped at a file of the user's, two earlier files' places taken",
       [&] {
         endReplaceAtStep(15), mine("pubkeys.key"), WriteFileBytes(folder_ + "/private.key", "mine");
         WriteFileBytes(folder_ + "/random.bin", "mine");
       },
       538},
      {"stopped at two files of the user's", [&] { endReplaceAtStep(15), mine("pubkeys.key"), mine("Public.iks"); },
       574},
      {"stopped, a record without the new files' bytes", [&] { endReplaceAtStep(15), earlierRecord(); }, 574},
      {"finished, the folder's sync fails", [&] { endReplaceAtStep(16); }, 564, syncFails},
      {"undone, a move back fails", [&] { endReplaceAtStep(14); }, 569, moveFails},
      {"neither finished nor undone, two new files gone",
       [&] { endReplaceAtStep(16), fs::remove(folder_ + "/pubkeys.key"), fs::remove(folder_ + "/Public.iks"); }, 575},
      {"its record gone, a file no run writes beside it",
       [&] {
         endReplaceAtStep(14), fs::remove(StagingIn(folder_) + "/.commit");
         WriteFileBytes(StagingIn(folder_) + "/notes.txt", "mine");
       },
       562},
      {"finished, a record without the new files' bytes", [&] { endReplaceAtStep(16), earlierRecord(); }, 443},
      {"neither finished nor undone", [&] { endReplaceAtStep(16), fs::remove(folder_ + "/pubkeys.key"); }, 558},
      {"neither finished nor undone, not a file in a new file's place",
       [&] { endReplaceAtStep(16), fs::remove(folder_ + "/pubkeys.key"), fs::create_directory(folder_ + "/pubkeys.key"); },
       558},
      {"its record gone", [&] { endReplaceAtStep(14), fs::remove(StagingIn(folder_) + "/.commit"); }, 562},
      {"its record damaged",
       [&] { endReplaceAtStep(14), WriteFileBytes(StagingIn(folder_) + "/.commit", "trovax key set commit\n"); }, 444},
      {"its record damaged before anything moved",
       [&] { endReplaceAtStep(8), WriteFileBytes(StagingIn(folder_) + "/.commit", "trovax key set commit\n"); }, 444},
      // Kills of random.bin's commit: before its move in (17), once it is in (18).
      {"one file undone", [&] { endWriteAtStep(17); }, 544},
      {"one file finished, the user's file stays", [&] { endWriteAtStep(18), mine("random.bin"); }, 543},
      {"one file neither finished nor undone", [&] { endWriteAtStep(18), fs::remove(folder_ + "/random.bin"); }, 559},
      {"one file finished, the folder's sync fails", [&] { endWriteAtStep(18); }, 565, syncFails},
      // Into an empty place: once its move in (16) is past, nothing is aside.
      {"one file finished into an empty place, the folder's sync fails", [&] { endWriteAtStep(17, false); }, 565,
       syncFails},
      {"one file undone, its move back fails", [&] { endWriteAtStep(17); }, 570, moveFails},
      {"one earlier file, its record damaged",
       [&] { endWriteAtStep(17), WriteFileBytes(StagingIn(folder_) + "/.commit", "damaged"); }, 444},
      // A removal of the staging folder that fails: while earlier files are still kept,
      // once they went, after an undo, and in a folder that lost its mark, once its record
      // went.
      {"finished, a removal fails while earlier files are kept", [&] { endReplaceAtStep(16); }, 564,
       removalFails(1)},
      {"finished, the record's removal fails", [&] { endReplaceAtStep(16); }, 443, removalFails(6), 0},
      {"undone, the record's removal fails", [&] { endReplaceAtStep(14); }, 442, removalFails(1), 0},
      {"undone in a folder that lost its mark, its removal fails after its record",
       [&] {
         endReplaceAtStep(14);
         const std::string staging = StagingIn(folder_);
         fs::remove(staging + "/" + fs::path(staging).filename().string());
       },
       442, removalFails(2), 0},
      // Earlier files taken back by hand.
      {"earlier files taken back while others are kept",
       [&] { endReplaceAtStep(16), fs::remove(folder_ + "/pubkeys.key"), takeBack("pubkeys.key"); }, 588},
      {"finished, every earlier file taken back",
       [&] {
         endReplaceAtStep(16);
         for (const std::string& name : kAllNames) takeBack(name.c_str());
       },
       586},
      {"one file finished, its earlier file taken back", [&] { endWriteAtStep(18), takeBack("random.bin"); }, 587},
      // An undo and a trial that stop part-way, and a folder that cannot be read again.
      {"undone, a move fails and the folder cannot be read again", [&] { endReplaceAtStep(14); }, 591,
       movedIntoAndDamaged([&] { return StagingIn(folder_) + "/pubkeys.key"; })},
      {"one file undone, its place taken and the folder cannot be read again", [&] { endWriteAtStep(17); }, 592,
       movedIntoAndDamaged([&] { return folder_ + "/random.bin"; }), 0},
      {"a trial's file put back, its sync fails", [&] { PutOldSet(), (void)EndTrialAtStep(9); }, 535, syncFails},
      {"a trial's file, its place taken and the folder cannot be read again",
       [&] { PutOldSet(), (void)EndTrialAtStep(9); }, 593,
       movedIntoAndDamaged([&] { return folder_ + "/Public.iks"; }), 0},
      // The one entry of a folder without its record gone between its look and the box's.
      {"its record gone, its last entry gone meanwhile",
       [&] {
         PutOldSet();
         MakeStaging(folder_ + "/.trovax-new-rUrUrU");
         WriteFileBytes(folder_ + "/.trovax-new-rUrUrU/notes.txt", "mine");
       },
       562,
       FileFailurePlan{.failAtStep = 2, .pathSuffix = "/notes.txt", .onlyStep = FileStep::Look,
                       .beforeStep = [&] { fs::remove(folder_ + "/.trovax-new-rUrUrU/notes.txt"); }},
       0},
  };
  std::set<unsigned> shown;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(c.leave());
    const std::string staging = StagingIn(folder_);
    // The paths and names the boxes quote as they are.
    std::vector<std::string> named = {folder_, staging, kCommitted, kRemoved, "random.bin", "\".kept\""};
    for (const std::string& name : kAllNames) {
      named.insert(named.end(), {folder_ + "/" + name, staging + "/" + name, staging + "/" + name + ".kept"});
    }
    named.insert(named.end(), {staging + "/.commit", staging + "/notes.txt"});
    KeyFolderRecovery recovery;
    {
      ForcedUiLanguage russian(UiLanguage::Russian);
      {
        FileFailureSeam seam(c.plan.value_or(FileFailurePlan{}));
        recovery = RecoverKeyFolder(folder_);
        EXPECT_EQ(seam.Triggered(), c.plan.has_value());
      }
      const RecoveryBox box = ReadRecoveryBox(recovery.message);
      EXPECT_EQ(box.head, c.head) << recovery.message;
      // Every line is one of the recovery's texts, but the system's reason for a step that failed.
      EXPECT_EQ(box.unknown.size(), c.unknown >= 0 ? size_t(c.unknown) : c.plan ? 1u : 0u) << recovery.message;
      shown.insert(box.head);
      shown.insert(box.lines.begin(), box.lines.end());
      for (const auto& [lines, id] : std::initializer_list<std::pair<size_t, unsigned>>{
               {box.newInPlace.size(), 552}, {box.newStaged.size(), 553}, {box.notTheRuns.size(), 539},
               {box.cannotBeTold.size(), 550}, {box.notAFile.size(), 551}, {box.gone.size(), 554},
               {box.earlierKept.size(), 555}, {box.removes.size(), 548}, {box.putsBack.size(), 549},
               {box.placeTaken.size() + box.takenNow.size(), 515}, {box.usersStay.size(), 556},
               {box.untoldStay.size(), 557},
               {box.movesBack.size(), 573}, {box.removesEarlier.size(), 567}, {box.removesFolder.size(), 568},
               {box.notARunsFile.size(), 577}, {box.earlierBack.size(), 585}}) {
        if (lines > 0) shown.insert(id);
      }
      if (box.runAfter) shown.insert(box.runAfter->lines.begin(), box.runAfter->lines.end());
    }
    EXPECT_TRUE(ReadsInRussian(recovery.message, named));
  }
  // The line a commit's success adds where its staging folder could not be removed: the
  // earlier files still kept in it, one of them, or none.
  for (const auto& [step, id] : std::initializer_list<std::pair<long long, unsigned>>{{1, 583}, {5, 582}, {6, 581}}) {
    SCOPED_TRACE(id);
    PutOldSet();
    ForcedUiLanguage russian(UiLanguage::Russian);
    const FileResult done = Replace(removalFails(step));
    ASSERT_TRUE(done) << done.error;
    const RecoveryBox box = ReadRecoveryBox(done.note);
    EXPECT_EQ(box.lines, std::vector<unsigned>{id}) << done.note;
    EXPECT_EQ(box.unknown, std::vector<std::string>{}) << done.note;
    const std::string staging = StagingIn(folder_);
    std::vector<std::string> named = {staging, staging + "/.commit", "secret.key",
                                      std::string(kCommitted) + ", " + kRemoved};
    for (const std::string& name : kAllNames) named.push_back(staging + "/" + name + ".kept");
    EXPECT_TRUE(ReadsInRussian(done.note, named)) << done.note;
    shown.insert(id);
    fs::remove_all(folder_);
  }
  EXPECT_EQ(shown, (std::set<unsigned>{442, 443, 444, 515, 520, 535, 538, 539, 543, 544, 546, 547, 548, 549, 550,
                                        551, 552, 553, 554, 555, 556, 557, 558, 559, 560, 561, 562, 563, 564, 565,
                                        566, 567, 568, 569, 570, 571, 572, 573, 574, 575, 576, 577, 578, 579, 581,
                                        582, 583, 584, 585, 586, 587, 588, 589, 590, 591, 592, 593}))
      << "every text of the recovery's boxes";
}

// A recovery whose step fails: what cannot be looked at or read stops it with 468 before
// anything changes; a move or a sync that fails stops it part-way, and its box says where
// each file is then and what the next run does. The next run does just that.
TEST_F(KeyFolderStagingTest, ARecoveryThatFailsKeepsEverythingForTheNextOne) {
  // The file steps of every recovery: the listing of the folder, the staging folder's
  // mark (open, and reads to its end) and its record, and last the folder's sync, which
  // makes the moves last.
  const std::vector<std::string> listing = {"read ."}, sync = {"folder sync ."};
  const std::vector<std::string> read = {"open ./<staging>/<staging>", "read ./<staging>/<staging>",
                                         "read ./<staging>/<staging>", "open ./<staging>/.commit",
                                         "read ./<staging>/.commit",   "read ./<staging>/.commit"};
  auto steps = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  // The looks that tell the commit's state: the mark, the record, and each place of the
  // record in the staging folder.
  std::set<std::string> places = {"look ./<staging>/<staging>", "look ./<staging>/.commit"};
  for (const char* place : {"pubkeys.key", "Public.iks", "secret.key", "pubkeys.key.kept", "Public.iks.kept",
                            "secret.key.kept", "private.key.kept", "random.bin.kept"}) {
    places.insert(std::string("look ./<staging>/") + place);
  }
  struct Case {
    const char* name;
    long long commitStep;  // where the commit, its moves back failing too, stopped
    Files after;           // the set the recovery puts in place
    unsigned stopped;      // the box of a recovery stopped part-way by a step that failed
    std::vector<std::string> fileSteps;
    std::set<std::string> looks;  // besides `places`
  } const cases[] = {
      {"rolled back: two old files aside, nothing in yet", 10, kOldSet, 569,
       // The two old files back, in turn.
       steps({listing, read, {"rename ./Public.iks", "rename ./pubkeys.key"}, sync}),
       // The places of the earlier files not aside, for whether they are back there.
       {"look ./secret.key", "look ./private.key", "look ./random.bin"}},
      {"finished: every new file in, only the folder's sync failed", 17, kNewSet, 564, steps({listing, read, sync}),
       // Each new file, gone from the staging folder, is the one in its place; the places
       // of the earlier files of other names, for a copy the user took back.
       {"look ./pubkeys.key", "look ./Public.iks", "look ./secret.key", "look ./private.key", "look ./random.bin"}},
  };
  for (const Case& c : cases) {
    // The file steps fail in turn, then the looks: a file that cannot be looked at is
    // neither there nor missing, and the recovery cannot tell which files to move.
    for (const bool looks : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (looks ? ", a look fails" : ", a file step fails"));
      std::vector<std::string> failed;  // each step the recovery failed at
      long long step = 1;
      for (; step < 100; ++step) {
        SCOPED_TRACE(step);
        PutOldSet();
        ASSERT_FALSE(Replace(FileFailurePlan{.failAtStep = c.commitStep, .keepsFailing = true}));
        const std::string staging = StagingIn(folder_);
        const Files folderBefore = Contents(folder_), stagingBefore = Contents(staging, true);
        KeyFolderRecovery recovery;
        std::string failedStep;
        {
          FileFailureSeam seam(looks ? FileFailurePlan{.failAtStep = step, .onlyStep = FileStep::Look}
                                     : FileFailurePlan{.failAtStep = step});
          recovery = RecoverKeyFolder(folder_);
          if (!seam.Triggered()) break;
          failedStep = StepNamed(seam.Step(), folder_);
          failed.push_back(failedStep);
        }
        SCOPED_TRACE(failedStep);
        EXPECT_FALSE(recovery.ok);
        const bool changed = Contents(folder_) != folderBefore || Contents(staging, true) != stagingBefore;
        const RecoveryBox box = ReadRecoveryBox(recovery.message);
        const bool partWay = box.head == c.stopped;
        // A move or a sync that fails stops the recovery part-way; a failed read before
        // anything moved, with 468, and nothing has changed. A look fails part-way once
        // anything has moved.
        if (!looks) {
          const bool moves = failedStep.rfind("rename ", 0) == 0 || failedStep.rfind("folder sync ", 0) == 0;
          EXPECT_EQ(partWay, moves) << recovery.message;
        }
        if (changed) {
          EXPECT_TRUE(partWay) << recovery.message;
        }
        if (!partWay) {
          EXPECT_TRUE(Says(recovery.message, 468)) << recovery.message;
          EXPECT_FALSE(changed) << "468 says that nothing has been changed";
        }
        if (looks) {
          EXPECT_NE(recovery.message.find("Cannot look at "), std::string::npos) << recovery.message;
          EXPECT_NE(recovery.message.find(": Input/output error."), std::string::npos) << recovery.message;
        }
        EXPECT_EQ(Contents(folder_).count("<staging>"), 1u);
        if (partWay) {
          EXPECT_EQ(box.unknown.size(), 1u) << "the reason, and no line that is no text of the recovery's";
          EXPECT_EQ(box.lines.back(), 566u) << recovery.message;
          ExpectWhereEachFileIsSo(box, kNewSet, kOldSet);
        }
        // The next recovery puts one whole set in place, as the box said.
        const Files before = KeyFolderFiles(folder_);
        EXPECT_TRUE(RecoverKeyFolder(folder_).ok);
        EXPECT_EQ(Contents(folder_), c.after);
        if (partWay) ExpectTheNextRunDidWhatTheBoxSaid(box, before, KeyFolderFiles(folder_), kOldSet);
      }
      ASSERT_LT(step, 100) << "the recovery never went through";
      if (looks) {
        // Every place that tells the commit's state was looked at, and failing there
        // stopped the recovery.
        std::set<std::string> expected = places;
        expected.insert(c.looks.begin(), c.looks.end());
        EXPECT_EQ(std::set<std::string>(failed.begin(), failed.end()), expected);
      } else {
        EXPECT_EQ(failed, c.fileSteps);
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
  FileResult cut = Replace(FileFailurePlan{.failAtStep = 10, .keepsFailing = true});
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
  EXPECT_EQ(recovery.message, FormatText(LoadResString(468).c_str(), folder_.c_str(), reason.c_str()));
  EXPECT_EQ(Contents(folder_), folderBefore);
  EXPECT_EQ(Contents(staging), stagingBefore) << "nothing more was moved";

  recovery = RecoverKeyFolder(folder_);
  EXPECT_TRUE(recovery.ok) << recovery.message;
  EXPECT_EQ(recovery.message, CommitPutRight(442, folder_));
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
  long long step = 1;
  for (; step < 100; ++step) {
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
  ASSERT_LT(step, 100) << "the commit never finished";
  // Each file the run's look found, once more; each old file, its place aside, and each
  // new file for its identity; each old file once it is aside.
  EXPECT_EQ(looks, 23);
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
  EXPECT_TRUE(Says(message, 468)) << message;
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
    long long step = 1;
    for (; step < 100; ++step) {
      SCOPED_TRACE(step);
      fs::remove_all(folder_);
      fs::create_directories(folder_);
      for (const auto& [name, bytes] : old) WriteFileBytes(folder_ + "/" + name, bytes);
      const int status = EndTrialAtStep(step);
      ASSERT_TRUE(status == 0 || status == kSeamEndedProcess) << status;
      KeyFolderRecovery recovery = RecoverKeyFolder(folder_);
      EXPECT_TRUE(recovery.ok) << recovery.message;
      EXPECT_EQ(Contents(folder_), old) << "the old file in its place, and no staging folder";
      if (status == 0) {
        EXPECT_EQ(recovery.message, "") << "a trial that ended well left nothing to put right";
        break;
      }
      ++ended;
      if (!recovery.message.empty()) {
        ++rolledBack;
        // No keys were made: the box says what was done, and only that.
        EXPECT_EQ(recovery.message, FormatText(LoadResString(531).c_str(), folder_.c_str()));
      }
    }
    ASSERT_LT(step, 100) << "the trial never finished";
    // The look, the record (open, write, sync, close, rename, folder sync), the move
    // aside, the move back, the folder's sync.
    EXPECT_EQ(ended, 10);
    EXPECT_EQ(rolledBack, 1) << "only a run ended with the file aside had anything to put back";
  }
}

// A run ended while its trial had the old "Public.iks" aside, and the user has put a file
// of their own in its place since: the recovery keeps both and says so, as a file moved
// aside for a moment before any keys were made.
TEST_F(KeyFolderStagingTest, ATrialsFileWhosePlaceWasTakenStaysAsideAndIsNamed) {
  PutOldSet();
  // The look, the record's six steps, the move aside; it ends at the move back.
  ASSERT_EQ(EndTrialAtStep(9), kSeamEndedProcess);
  ASSERT_FALSE(fs::exists(folder_ + "/Public.iks"));
  WriteFileBytes(folder_ + "/Public.iks", "mine");
  std::string staging;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    if (entry.path().filename().string().rfind(".trovax-new-", 0) == 0) staging = entry.path().string();
  }
  KeyFolderRecovery recovery = RecoverKeyFolder(folder_);
  EXPECT_FALSE(recovery.ok);
  const std::string place = FormatText(LoadResString(515).c_str(), (folder_ + "/Public.iks").c_str(),
                                       (staging + "/Public.iks.kept").c_str());
  // What the next run does once the user has moved that file away: it puts the earlier
  // one back.
  const std::string then = FormatText(LoadResString(546).c_str(),
                                      FormatText(LoadResString(549).c_str(), (folder_ + "/Public.iks").c_str()).c_str());
  const std::string where = FormatText(LoadResString(555).c_str(), (folder_ + "/Public.iks").c_str(),
                                       (staging + "/Public.iks.kept").c_str());
  EXPECT_EQ(recovery.message,
            FormatText(LoadResString(535).c_str(), folder_.c_str(), place.c_str(), where.c_str(), then.c_str()));
  EXPECT_EQ(ReadFileBytes(folder_ + "/Public.iks"), "mine");
  EXPECT_EQ(ReadFileBytes(staging + "/Public.iks.kept"), "old public");
  EXPECT_EQ(RecoverKeyFolder(folder_).message, recovery.message) << "the next run finds the same";

  fs::rename(folder_ + "/Public.iks", dir_.file("mine"));
  const std::map<std::string, std::string> before = KeyFolderFiles(folder_);
  recovery = RecoverKeyFolder(folder_);
  EXPECT_TRUE(recovery.ok) << recovery.message;
  ExpectTheNextRunDidWhatTheBoxSaid(ReadRecoveryBox(then), before, KeyFolderFiles(folder_),
                                    {{"Public.iks", "old public"}});
  EXPECT_EQ(Contents(folder_), kOldSet);
  EXPECT_EQ(ReadFileBytes(dir_.file("mine")), "mine");
}

// A trial that fails at any step says why; the old "Public.iks" is back in its place at
// once, or, when the move back itself failed, the staging folder keeps it for the next
// run's recovery, which puts it back.
TEST_F(KeyFolderStagingTest, ATrialThatFailsAtEveryStepKeepsTheOldPublicIksAndSaysWhy) {
  int failed = 0, keptAside = 0;
  long long step = 1;
  for (; step < 100; ++step) {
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
    EXPECT_FALSE(Says(tried.error, 441)) << "no keys were made: " << tried.error;
    if (Says(tried.error, 530)) {
      ++keptAside;
      EXPECT_NE(tried.error.find(folder_ + "/Public.iks"), std::string::npos) << tried.error;
      EXPECT_EQ(Contents(folder_).count("<staging>"), 1u) << "kept for the next run";
      const bool aside = !fs::exists(folder_ + "/Public.iks");
      KeyFolderRecovery recovery = RecoverKeyFolder(folder_);
      EXPECT_TRUE(recovery.ok) << recovery.message;
      EXPECT_EQ(recovery.message, aside ? FormatText(LoadResString(531).c_str(), folder_.c_str()) : "");
    }
    EXPECT_EQ(Contents(folder_), kOldSet);
  }
  ASSERT_LT(step, 100) << "the trial never finished";
  EXPECT_EQ(failed, 10);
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

// The commit acts on the folder as the run's look found it before its questions: what
// came or changed under a key file's name since stops it before anything moves, and the
// message names it. The user's entry stays as it is, and so does the old set.
TEST_F(KeyFolderStagingTest, WhatCameOrChangedSinceTheLookStopsTheCommitAndStays) {
  const struct Case {
    const char* name;
    std::function<void(const std::string& folder)> change;
    const char* named;
  } cases[] = {
      {"a second spelling of a new file's name",
       [](const std::string& folder) { WriteFileBytes(folder + "/SECRET.KEY", "from a backup"); }, "SECRET.KEY"},
      {"an old file swapped for a copy of its size and times, with other bytes",
       [](const std::string& folder) { RenameACopyOver(folder + "/Public.iks", "OLD PUBLIC"); }, "Public.iks"},
      {"an old file rewritten in place",
       [](const std::string& folder) {
         std::ofstream(folder + "/pubkeys.key", std::ios::binary | std::ios::trunc) << "another store";
       },
       "pubkeys.key"},
      {"an old file rewritten in place to its own size, its times put back",
       [](const std::string& folder) {
         const struct stat before = LookAt(folder + "/secret.key");
         RewriteInPlace(folder + "/secret.key", "OLD SECRET");
         KeepTimes(folder + "/secret.key", before);
       },
       "secret.key"},
      {"an obsolete file swapped for another",
       [](const std::string& folder) {
         WriteFileBytes(folder + "/../backup", "my random");
         fs::rename(folder + "/../backup", folder + "/random.bin");
       },
       "random.bin"},
      {"a folder of the user's in an old file's place",
       [](const std::string& folder) {
         fs::remove(folder + "/secret.key");
         fs::create_directory(folder + "/secret.key");
         WriteFileBytes(folder + "/secret.key/thesis.odt", "my thesis");
       },
       "secret.key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutOldSet();
    KeyFolderStaging staging(folder_);
    for (const auto& [name, bytes] : kNewSet) WriteFileBytes(staging.File(name), bytes);
    const KeyFolderLook look(folder_, kAllNames);
    c.change(folder_);
    const Files before = Contents(folder_);
    FileResult committed = staging.Commit(kNames, kObsolete, look);
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error, FormatText(LoadResString(533).c_str(), folder_.c_str(), c.named));
    EXPECT_EQ(Contents(folder_), before) << "nothing moved";
    if (fs::is_directory(folder_ + "/secret.key")) {
      EXPECT_EQ(ReadFileBytes(folder_ + "/secret.key/thesis.odt"), "my thesis");
    }
  }

  // Places the look found empty: a file that came there since, in any spelling, stops a
  // commit into an empty folder, and the trial of a token road.
  for (const char* put : {"secret.key", "Pubkeys.Key"}) {
    SCOPED_TRACE(put);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    KeyFolderStaging staging(folder_);
    for (const auto& [name, bytes] : kNewSet) WriteFileBytes(staging.File(name), bytes);
    const KeyFolderLook look(folder_, kAllNames);
    WriteFileBytes(folder_ + "/" + put, "from a backup");
    FileResult committed = staging.Commit(kNames, {}, look);
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error, FormatText(LoadResString(533).c_str(), folder_.c_str(), put));
    EXPECT_EQ(Contents(folder_), (Files{{put, "from a backup"}, {"<staging>", "<dir>"}}));
  }
  PutOldSet();
  KeyFolderStaging staging(folder_);
  const KeyFolderLook look(folder_, kAllNames);
  WriteFileBytes(folder_ + "/PUBLIC.IKS", "from a backup");
  FileResult tried = staging.TryMovingAside({"Public.iks"}, look);
  ASSERT_FALSE(tried);
  EXPECT_EQ(tried.error, FormatText(LoadResString(533).c_str(), folder_.c_str(), "PUBLIC.IKS"));
  Files expected = kOldSet;
  expected["PUBLIC.IKS"] = "from a backup";
  expected["<staging>"] = "<dir>";
  EXPECT_EQ(Contents(folder_), expected);
}

// What comes in the very moment the files move (another process, between the commit's
// last look and its moves) is found once they have moved: everything goes back, and what
// came stays where it was put.
TEST_F(KeyFolderStagingTest, WhatComesWhileTheFilesMoveSendsThemBack) {
  const struct Case {
    const char* name;
    std::string atStep;  // the step on that path, the first of its kind, before which it comes
    std::function<void(const std::string& folder)> come;
    const char* named;
  } cases[] = {
      {"an old file swapped just before it goes aside", "/Public.iks.kept",
       [](const std::string& folder) {
         WriteFileBytes(folder + "/../backup", "the user's public key");
         fs::rename(folder + "/../backup", folder + "/Public.iks");
       },
       "Public.iks"},
      {"another spelling just before a new file goes in", "/keys/secret.key",
       [](const std::string& folder) { WriteFileBytes(folder + "/Secret.Key", "from a backup"); }, "Secret.Key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutOldSet();
    FileResult committed =
        Replace(FileFailurePlan{.failAtStep = 1, .pathSuffix = c.atStep, .beforeStep = [&] { c.come(folder_); }});
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error, FormatText(LoadResString(533).c_str(), folder_.c_str(), c.named));
    Files expected = kOldSet;
    if (c.named == std::string("Public.iks")) expected["Public.iks"] = "the user's public key";
    else expected[c.named] = "from a backup";
    EXPECT_EQ(Contents(folder_), expected) << "the old set and what came, nothing of the new set";
  }
  // The trial of a token road, likewise.
  PutOldSet();
  KeyFolderStaging staging(folder_);
  const KeyFolderLook look(folder_, kAllNames);
  FileResult tried = FileResult::Success();
  {
    FileFailureSeam seam({.failAtStep = 1, .pathSuffix = "/Public.iks.kept", .beforeStep = [&] {
                            WriteFileBytes(folder_ + "/../backup", "the user's public key");
                            fs::rename(folder_ + "/../backup", folder_ + "/Public.iks");
                          }});
    tried = staging.TryMovingAside({"Public.iks"}, look);
    EXPECT_TRUE(seam.Triggered());
  }
  ASSERT_FALSE(tried);
  EXPECT_EQ(tried.error, FormatText(LoadResString(533).c_str(), folder_.c_str(), "Public.iks"));
  EXPECT_EQ(ReadFileBytes(folder_ + "/Public.iks"), "the user's public key");
}

// A commit stopped by what came, whose files then cannot all be moved back, says what came
// and where the files are, never that everything stays as it was. A system call that
// fails with the error number of a refusal (a stale handle on a network file system) is
// a failure like any other: the old keys are kept, and the box says so.
TEST_F(KeyFolderStagingTest, WhatCameAndWhatFailedAreToldApart) {
  PutOldSet();
  FileResult committed = Replace(FileFailurePlan{
      .failAtStep = 1, .pathSuffix = "/Public.iks.kept", .onlyStep = FileStep::Rename, .beforeStep = [&] {
        WriteFileBytes(folder_ + "/../backup", "the user's public key");
        fs::rename(folder_ + "/../backup", folder_ + "/Public.iks");
        // The moves back fail from now on.
        SetFileFailurePlan(FileFailurePlan{.failAtStep = 1, .keepsFailing = true, .onlyStep = FileStep::Rename});
      }});
  ASSERT_FALSE(committed);
  EXPECT_TRUE(Says(committed.error, 441)) << committed.error;
  EXPECT_NE(committed.error.find(FormatText(LoadResString(536).c_str(), (folder_ + "/Public.iks").c_str())),
            std::string::npos)
      << committed.error;
  EXPECT_EQ(committed.error.find(LoadResString(533).substr(0, 14)), std::string::npos) << committed.error;
  EXPECT_TRUE(RecoverKeyFolder(folder_).ok);

  // A stale handle when a file is looked at before the moves, and when it moves aside.
  for (const FileFailurePlan& plan :
       {FileFailurePlan{.failAtStep = 1, .pathSuffix = "/secret.key", .onlyStep = FileStep::Look, .errorNumber = ESTALE},
        FileFailurePlan{.failAtStep = 1, .pathSuffix = "/Public.iks.kept", .onlyStep = FileStep::Rename,
                        .errorNumber = ESTALE}}) {
    PutOldSet();
    committed = Replace(plan);
    ASSERT_FALSE(committed);
    EXPECT_FALSE(committed.wholeMessage);
    EXPECT_TRUE(Says(committed.error, 440)) << committed.error;
    EXPECT_NE(committed.error.find(SystemErrorText(ESTALE)), std::string::npos) << committed.error;
    EXPECT_EQ(Contents(folder_), kOldSet);
  }
}

// A certificate folder goes in whole under its name only while nothing holds that name in
// any spelling, before the move and after it; a folder whose move cannot be made lasting
// (the key folder cannot be synced) is taken out again, never left as if made.
TEST_F(KeyFolderStagingTest, ANewFolderGoesInOnlyUnderAFreeNameAndOnlyToStay) {
  const struct Case {
    const char* name;
    std::function<void()> before;  // what is there when the folder is put in place
    FileFailurePlan plan;
    std::string reason;
  } cases[] = {
      {"another spelling there already",
       [&] { fs::create_directory(folder_ + "/IVANOV_2612"); }, {},
       FormatText(LoadResString(514).c_str(), folder_.c_str(), "IVANOV_2612")},
      {"another spelling that comes while it moves", [] {},
       {.failAtStep = 1, .pathSuffix = "/keys/ivanov_2612", .onlyStep = FileStep::Rename,
        .beforeStep = [&] { fs::create_directory(folder_ + "/Ivanov_2612"); }},
       FormatText(LoadResString(514).c_str(), folder_.c_str(), "Ivanov_2612")},
      {"the key folder cannot be synced", [] {},
       {.failAtStep = 1, .onlyStep = FileStep::SyncFolder, .errorNumber = EIO},
       "Cannot sync the folder " + folder_ + ": Input/output error."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    c.before();
    const Files before = Contents(folder_, true);
    FileResult placed = FileResult::Success();
    {
      KeyFolderStaging staging(folder_, "ivanov_2612");
      ASSERT_TRUE(staging.Ready()) << staging.Error();
      WriteFileBytes(staging.File("ivanov_2612_certificate.pem"), "certificate");
      SetFileFailurePlan(c.plan);
      placed = staging.PutFolderInPlace();
      SetFileFailurePlan(std::nullopt);
    }
    ASSERT_FALSE(placed);
    EXPECT_FALSE(placed.wholeMessage) << "the road says that nothing of it was made";
    EXPECT_EQ(placed.error.rfind(c.reason, 0), 0u) << placed.error;
    Files after = Contents(folder_, true);
    EXPECT_EQ(after.count("ivanov_2612"), 0u) << "not left in place as if made";
    after.erase("Ivanov_2612");
    EXPECT_EQ(after, before) << "nothing of it left in the folder";
  }

  // The sync fails, and so does the move that would take the folder out again: it stands
  // in place, made whole, and the message says so rather than that nothing was made.
  fs::remove_all(folder_);
  fs::create_directories(folder_);
  FileResult placed = FileResult::Success();
  {
    KeyFolderStaging staging(folder_, "ivanov_2612");
    ASSERT_TRUE(staging.Ready()) << staging.Error();
    WriteFileBytes(staging.File("ivanov_2612_certificate.pem"), "certificate");
    // The move in, the look for other spellings, the sync; then every step fails.
    FileFailureSeam seam({.failAtStep = 3, .keepsFailing = true, .errorNumber = EIO});
    placed = staging.PutFolderInPlace();
  }
  ASSERT_FALSE(placed);
  EXPECT_TRUE(placed.wholeMessage);
  EXPECT_TRUE(Says(placed.error, 537)) << placed.error;
  EXPECT_NE(placed.error.find("Cannot sync the folder " + folder_), std::string::npos) << placed.error;
  EXPECT_EQ(Contents(folder_ + "/ivanov_2612", true), (Files{{"ivanov_2612_certificate.pem", "certificate"}}));
}

// The mark tells a staging folder of ours by its content, and later versions must know
// the folders this one leaves: its form stands.
TEST_F(KeyFolderStagingTest, AStagingFolderCarriesItsMarkBeforeAnythingElse) {
  fs::create_directories(folder_);
  KeyFolderStaging staging(folder_);
  ASSERT_TRUE(staging.Ready()) << staging.Error();
  const std::string name = fs::path(staging.FilesFolder()).filename().string();
  EXPECT_EQ(Contents(staging.FilesFolder(), true), (Files{{name, MarkText(name)}}));
}

// The mark is synced before it gets its name, so a power cut never leaves a mark linked
// in whose bytes did not reach the disk; where the file system keeps no unnamed files
// (FAT, exFAT), it is written under its name and synced all the same. A mark that cannot
// be synced makes no staging folder.
TEST_F(KeyFolderStagingTest, TheMarkIsSyncedBeforeItIsLinkedIn) {
  fs::create_directories(folder_);
  const int unnamed = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed >= 0) ::close(unnamed);
  for (const bool unnamedFiles : {true, false}) {
    SCOPED_TRACE(unnamedFiles ? "a file system with unnamed files" : "a file system without unnamed files");
    if (unnamedFiles && unnamed < 0) continue;  // this machine's has none
    Files atTheSync;  // the staging folder, as the mark's sync found it
    std::optional<FileStepTaken> synced;
    {
      FileFailureSeam seam({.failAtStep = 1, .onlyStep = FileStep::Sync,
                            .beforeStep = [&] {
                              const std::string staging = StagingIn(folder_);
                              if (!staging.empty()) atTheSync = Contents(staging, true);
                            },
                            .noUnnamedFiles = !unnamedFiles});
      KeyFolderStaging staging(folder_);
      EXPECT_TRUE(staging.Ready()) << staging.Error();
      synced = seam.Step();
    }
    ASSERT_TRUE(synced) << "no sync of the mark";
    EXPECT_EQ(StepNamed(synced, folder_), "sync ./<staging>/<staging>") << "the first sync is the mark's";
    if (unnamedFiles) {
      EXPECT_EQ(atTheSync, Files{}) << "the mark had its name before it was synced";
    } else {
      ASSERT_EQ(atTheSync.size(), 1u) << "the mark alone, under its name";
      EXPECT_EQ(atTheSync.begin()->second, MarkText(atTheSync.begin()->first));
    }
    EXPECT_EQ(Contents(folder_), Files{}) << "the staging folder went with the staging";
  }

  // The sync fails: the folder is made as it was not, and nothing of it stays.
  for (const bool unnamedFiles : {true, false}) {
    SCOPED_TRACE(unnamedFiles ? "a file system with unnamed files" : "a file system without unnamed files");
    FileFailureSeam seam({.failAtStep = 1, .onlyStep = FileStep::Sync, .noUnnamedFiles = !unnamedFiles});
    KeyFolderStaging failed(folder_);
    EXPECT_TRUE(seam.Triggered());
    EXPECT_FALSE(failed.Ready());
    EXPECT_TRUE(Says(failed.Error(), 517)) << failed.Error();
    EXPECT_EQ(Contents(folder_), Files{});
  }
}

}  // namespace
