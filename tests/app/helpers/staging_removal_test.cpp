// The removal of a staging folder once one whole set is in place, where a removal or the
// listing before them fails: the commit's and the one-file write's note, and the
// recovery's box, name the folder and each earlier file still kept in it, and say what
// the next run does; the folder stands as told, holding just those earlier files; and
// the next run removes what was said and nothing else, leaving one whole set. A folder
// that lost its mark never loses its record while an earlier file stands in it, and a
// folder of leftovers that cannot be removed is told while the recovery goes on.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/helpers/key_folder_staging.h"
#include "base/file_failure_seam.h"
#include "base/texts.h"
#include "platform/resources/string_table.h"
#include "tests/app/ended_step.h"
#include "tests/app/helpers/key_folder_staging_fixture.h"
#include "tests/app/recovery_box.h"
#include "tests/app/step_names.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const Files kOldSetNewRandom = [] {
  Files files = kOldSet;
  files["random.bin"] = "new random";
  return files;
}();
const Files kNewRandom = {{"random.bin", "new random"}};

// The earlier files of a commit of kNames over kOldSet, in the order its record names
// them, which is the order the boxes name those still kept.
const std::vector<std::string> kAllKept = {"pubkeys.key", "Public.iks", "secret.key", "private.key", "random.bin"};

// The removal of `name` in a staging folder, named as StepNamed names it; the mark is
// "<staging>" there.
std::string Removal(const std::string& name) { return "remove ./<staging>/" + name; }
const std::string kFolderRemoval = "remove ./<staging>";
const std::string kListing = "list ./<staging>";

// The earlier files kept in `staging` as "<name>.kept", by their names in the key folder,
// with their bytes.
Files KeptIn(const std::string& staging) {
  Files kept;
  if (staging.empty() || !fs::is_directory(fs::symlink_status(staging))) return kept;
  for (const auto& [name, bytes] : Contents(staging, true)) {
    if (name.ends_with(".kept")) kept[name.substr(0, name.size() - 5)] = bytes;
  }
  return kept;
}

// The earlier bytes of `names`.
Files OldBytesOf(const std::vector<std::string>& names) {
  Files files;
  for (const std::string& name : names) files[name] = kOldSet.at(name);
  return files;
}

// What `staging` holds, its own name standing as "<staging>" in the names and in the
// bytes (its mark holds it), so that the folders of two runs compare.
Files StagingHolds(const std::string& staging) {
  Files held;
  if (staging.empty()) return held;
  const std::string own = fs::path(staging).filename().string();
  auto plain = [&](std::string text) {
    for (size_t at; (at = text.find(own)) != std::string::npos;) text.replace(at, own.size(), "<staging>");
    return text;
  };
  for (const auto& [name, bytes] : Contents(staging, true)) held[plain(name)] = plain(bytes);
  return held;
}

// Every staging folder a box names: as not removed, as left to the user, or as the
// folder its earlier files are kept in and removed from by the next run.
std::set<std::string> FoldersNamed(const RecoveryBox& box) {
  std::set<std::string> folders(box.notRemoved.begin(), box.notRemoved.end());
  folders.insert(box.left.begin(), box.left.end());
  for (const auto* lines : {&box.earlierKept, &box.removesEarlier}) {
    for (const auto& [target, aside] : *lines) folders.insert(fs::path(aside).parent_path().string());
  }
  return folders;
}

// The earlier files a box says are still kept, by their names in the key folder, in the
// order it names them: in the line of a folder not removed, or a line each.
std::vector<std::string> SaidKept(const RecoveryBox& box) {
  std::vector<std::string> said = box.stillKept;
  for (const auto& [target, aside] : box.earlierKept) said.push_back(fs::path(target).filename().string());
  return said;
}

// What a step told of its staging folder's removal that failed at one removal (or at the
// listing before them), and what the next run then tells.
struct Told {
  std::string failing;                 // the step of the removal that fails, named
  unsigned head = 0;                   // the box's head; 0 for a note
  std::vector<unsigned> lines;         // its other lines, by their texts; none: nothing told
  std::vector<std::string> stillKept;  // the earlier files it says are still kept
  bool goesOn = true;                  // the commit or write went through; the recovery went on
  unsigned nextHead = 0;               // the next run's box
  bool stays = false;                  // the folder stays after the next run, the user's to remove
};

// The row of `rows` for the removal `failing`; null when none is.
const Told* TellingOf(const std::vector<Told>& rows, const std::string& failing) {
  for (const Told& row : rows) {
    if (row.failing == failing) return &row;
  }
  return nullptr;
}

class StagingRemovalTest : public KeyFolderStagingTest {
 protected:
  // The step whose staging folder goes once its work is done.
  enum class Op { Commit, Write, Trial, Recovery };

  struct Ran {
    bool ok = false;
    std::string box;  // the note, the failure, or the recovery's message
    std::optional<FileStepTaken> failed;
  };

  // A run killed at file step `step` of a commit over the old set: 16 leaves every new
  // file in place, 14 one of them.
  void KilledAt(long long step) {
    bool ended = false;
    ASSERT_NO_FATAL_FAILURE(EndReplaceAtStep(step, &ended));
    ASSERT_TRUE(ended);
  }

  // The staging folder loses its mark, or keeps it empty.
  void StripMark(bool empty) {
    const std::string staging = StagingIn(folder_);
    ASSERT_FALSE(staging.empty());
    const std::string mark = staging + "/" + fs::path(staging).filename().string();
    if (empty) WriteFileBytes(mark, "");
    else ASSERT_TRUE(fs::remove(mark));
  }

  // `op` on the folder as it is, with `plan` in force to its end (a staging folder's
  // destructor included): a commit of the new set, a one-file write of random.bin, a trial
  // of Public.iks, or the recovery.
  Ran RunUnder(Op op, const FileFailurePlan& plan) {
    Ran ran;
    auto told = [&](const FileResult& result) {
      ran.ok = result.ok;
      ran.box = result.ok ? result.note : result.error;
    };
    switch (op) {
      case Op::Commit: {
        KeyFolderStaging staging(folder_);
        for (const auto& [name, bytes] : kNewSet) WriteFileBytes(staging.File(name), bytes);
        const KeyFolderLook look(folder_, kAllNames);
        SetFileFailurePlan(plan);
        told(staging.Commit(kNames, kObsolete, look));
        break;
      }
      case Op::Write: {
        const KeyFolderLook look(folder_, kAllNames);
        SetFileFailurePlan(plan);
        told(WriteFileAsFound(look, "random.bin", "new random"));
        break;
      }
      case Op::Trial: {
        KeyFolderStaging staging(folder_);
        const KeyFolderLook look(folder_, kAllNames);
        SetFileFailurePlan(plan);
        told(staging.TryMovingAside({"Public.iks"}, look));
        break;
      }
      case Op::Recovery: {
        SetFileFailurePlan(plan);
        const KeyFolderRecovery recovery = RecoverKeyFolder(folder_);
        ran.ok = recovery.ok;
        ran.box = recovery.message;
        break;
      }
    }
    ran.failed = FileFailureStep();
    SetFileFailurePlan(std::nullopt);
    return ran;
  }

  // What `ran` told of the removal that failed, held against `told` and against the
  // folder line by line; then the next run, which does what it said and leaves `set` (the
  // new files by `newBytes`).
  void ExpectToldSoAndPutRight(const Ran& ran, const Told& told, const Files& newBytes, const Files& set) {
    ASSERT_TRUE(ran.failed.has_value());
    const RecoveryBox box = ReadRecoveryBox(ran.box);
    EXPECT_EQ(ran.ok, told.goesOn) << ran.box;
    EXPECT_EQ(box.head, told.head) << ran.box;
    EXPECT_EQ(box.lines, told.lines) << ran.box;
    // The reason names what could not be removed or listed; it is a line of its own only
    // in the box of a finish that stopped.
    const std::string reason =
        FormatText(LoadResString(ran.failed->step == FileStep::List ? 513 : 580).c_str(), ran.failed->path.c_str(),
                   SystemErrorText(EIO).c_str());
    const bool reasonLine = told.head == 564 || told.head == 565;
    EXPECT_EQ(box.unknown, reasonLine ? std::vector<std::string>{reason} : std::vector<std::string>{}) << ran.box;
    if (!told.lines.empty()) {
      EXPECT_NE(ran.box.find(reason), std::string::npos) << "no reason " << reason << " in:\n" << ran.box;
    }
    EXPECT_EQ(SaidKept(box), told.stillKept) << ran.box;
    ExpectWhereEachFileIsSo(box, newBytes, kOldSet);
    // The folder it names is the staging folder, and stands, holding the earlier files it
    // says are kept, with their earlier bytes, and no other.
    const std::string staging = StagingIn(folder_);
    EXPECT_EQ(FoldersNamed(box), told.lines.empty() ? std::set<std::string>{} : std::set<std::string>{staging})
        << ran.box;
    for (const std::string& folder : FoldersNamed(box)) {
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder))) << "no folder: " << folder;
      EXPECT_EQ(KeptIn(folder), OldBytesOf(told.stillKept)) << folder;
    }
    // "Nothing of what the folder held is left" is never said while an earlier file is.
    if (box.head == 443 || box.head == 543) {
      EXPECT_EQ(KeptIn(staging), Files{}) << ran.box;
    }

    const std::map<std::string, std::string> before = KeyFolderFiles(folder_);
    const KeyFolderRecovery next = RecoverKeyFolder(folder_);
    EXPECT_TRUE(next.ok) << next.message;
    const RecoveryBox nextBox = ReadRecoveryBox(next.message);
    EXPECT_EQ(nextBox.head, told.nextHead) << next.message;
    EXPECT_EQ(nextBox.unknown, std::vector<std::string>{}) << next.message;
    ExpectTheNextRunDidWhatTheBoxSaid(box, before, KeyFolderFiles(folder_), kOldSet);
    Files now = Contents(folder_);
    if (told.stays) {
      // Left to the user: it holds new files of the run alone, nothing of the folder's.
      EXPECT_TRUE(now.erase("<staging>")) << "removed, and the box left it to the user";
      if (fs::is_directory(fs::symlink_status(staging))) {
        for (const auto& [name, bytes] : StagingHolds(staging)) {
          EXPECT_TRUE(kNewSet.count(name) && kNewSet.at(name) == bytes) << "not a new file of the run: " << name;
        }
      }
    }
    EXPECT_EQ(now, set) << "one whole set, and no staging folder";
  }
};

// The kept files go in the order of their names on disk; the earlier files not yet gone
// are still kept, each in the line of the folder not removed (582 one, 583 several).
struct KeptRemoval {
  std::string failing;
  unsigned line;
  std::vector<std::string> stillKept;
};
const std::vector<KeptRemoval> kKeptRemovals = {
    {Removal("Public.iks.kept"), 583, kAllKept},
    {Removal("private.key.kept"), 583, {"pubkeys.key", "secret.key", "private.key", "random.bin"}},
    {Removal("pubkeys.key.kept"), 583, {"pubkeys.key", "secret.key", "random.bin"}},
    {Removal("random.bin.kept"), 583, {"secret.key", "random.bin"}},
    {Removal("secret.key.kept"), 582, {"secret.key"}},
};

// Once the new files are in place, a removal of the staging folder fails, at each removal
// in turn; once (the next succeeds), and from there on (a disk gone bad). The commit and
// the one-file write go through with a note that names the folder, the earlier files
// still kept in it and the reason, and says the next run removes them; the recovery's
// finish stops while an earlier file is still kept, with a box that says where each file
// is and that the next run removes them; once none is, it tells the finish, and the
// undo the undo, each with the folder not removed, and stops while the record stands.
// A trial's file is back before its folder goes: nothing is told. The folder stands as
// told; the next run removes it, and leaves the whole set the step had reached.
TEST_F(StagingRemovalTest, ARemovalThatFailsIsToldAsTheFolderStandsAndTheNextRunRemovesIt) {
  auto rows = [](std::function<Told(const KeptRemoval&)> kept, std::vector<Told> rest) {
    std::vector<Told> all;
    for (const KeptRemoval& k : kKeptRemovals) all.push_back(kept(k));
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  const struct Case {
    const char* name;
    std::function<void()> before;
    Op op;
    Files newBytes;
    Files set;              // what the step puts in place
    std::vector<Told> told;  // at each of its removals, in their order
  } cases[] = {
      {"a commit", [&] { PutOldSet(); }, Op::Commit, kNewSet, kNewSet,
       rows([](const KeptRemoval& k) { return Told{k.failing, 0, {k.line}, k.stillKept, true, 443}; },
            {{Removal(".commit"), 0, {581}, {}, true, 443},
             {Removal("<staging>"), 0, {581}, {}, true, 0},
             {kFolderRemoval, 0, {581}, {}, true, 0}})},
      {"a one-file write", [&] { PutOldSet(); }, Op::Write, kNewRandom, kOldSetNewRandom,
       {{Removal("random.bin.kept"), 0, {582}, {"random.bin"}, true, 543},
        {Removal(".commit"), 0, {581}, {}, true, 543},
        {Removal("<staging>"), 0, {581}, {}, true, 0},
        {kFolderRemoval, 0, {581}, {}, true, 0}}},
      {"a trial", [&] { PutOldSet(); }, Op::Trial, kNewSet, kOldSet,
       {{Removal(".commit"), 0, {}, {}, true, 0},
        {Removal("<staging>"), 0, {}, {}, true, 0},
        {kFolderRemoval, 0, {}, {}, true, 0}}},
      {"recovery's finish", [&] { KilledAt(16); }, Op::Recovery, kNewSet, kNewSet,
       rows([](const KeptRemoval& k) { return Told{k.failing, 564, {564, 566}, k.stillKept, false, 443}; },
            {{Removal(".commit"), 443, {578, 581}, {}, false, 443},
             {Removal("<staging>"), 443, {578, 581}, {}, true, 0},
             {kFolderRemoval, 443, {578, 581}, {}, true, 0}})},
      {"recovery's undo", [&] { KilledAt(14); }, Op::Recovery, kNewSet, kOldSet,
       {{Removal(".commit"), 442, {579, 581}, {}, false, 0},
        {Removal("Public.iks"), 442, {579, 581}, {}, true, 0},
        {Removal("pubkeys.key"), 442, {579, 581}, {}, true, 0},
        {Removal("secret.key"), 442, {579, 581}, {}, true, 0},
        {Removal("<staging>"), 442, {579, 581}, {}, true, 0},
        {kFolderRemoval, 442, {579, 581}, {}, true, 0}}},
  };
  for (const Case& c : cases) {
    for (const bool keepsFailing : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (keepsFailing ? ", every removal from there on failing" : ""));
      std::vector<std::string> failed, expected;  // the removals failed, in turn
      for (const Told& told : c.told) expected.push_back(told.failing);
      for (long long step = 1; step < 20; ++step) {
        SCOPED_TRACE(step);
        ASSERT_NO_FATAL_FAILURE(c.before());
        const Ran ran = RunUnder(
            c.op, {.failAtStep = step, .keepsFailing = keepsFailing, .onlyStep = FileStep::Remove, .errorNumber = EIO});
        if (!ran.failed) {
          // Past its last removal: the step went through, and left no staging folder.
          EXPECT_TRUE(ran.ok) << ran.box;
          EXPECT_EQ(Contents(folder_), c.set);
          break;
        }
        failed.push_back(StepNamed(ran.failed, folder_));
        SCOPED_TRACE(failed.back());
        const Told* told = TellingOf(c.told, failed.back());
        ASSERT_NE(told, nullptr) << "a removal of no row";
        ExpectToldSoAndPutRight(ran, *told, c.newBytes, c.set);
        if (HasFailure()) return;
      }
      EXPECT_EQ(failed, expected);
    }
  }
}

// The listing of the staging folder before its removals fails: nothing of it is removed,
// and what is told says it could not be removed, each earlier file still kept. The next
// run finishes the commit (or removes what its undo left) and leaves one whole set.
TEST_F(StagingRemovalTest, AListingThatFailsRemovesNothingAndIsTold) {
  const struct Case {
    const char* name;
    std::function<void()> before;
    Op op;
    Files newBytes;
    Files set;
    Told told;
  } cases[] = {
      {"a commit", [&] { PutOldSet(); }, Op::Commit, kNewSet, kNewSet, {kListing, 0, {583}, kAllKept, true, 443}},
      {"a one-file write", [&] { PutOldSet(); }, Op::Write, kNewRandom, kOldSetNewRandom,
       {kListing, 0, {582}, {"random.bin"}, true, 543}},
      {"a trial", [&] { PutOldSet(); }, Op::Trial, kNewSet, kOldSet, {kListing, 0, {}, {}, true, 0}},
      {"recovery's finish", [&] { KilledAt(16); }, Op::Recovery, kNewSet, kNewSet,
       {kListing, 564, {564, 566}, kAllKept, false, 443}},
      {"recovery's undo", [&] { KilledAt(14); }, Op::Recovery, kNewSet, kOldSet,
       {kListing, 442, {579, 581}, {}, false, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // What the folder holds when it is listed, in a run whose listing goes through.
    Files listed;
    ASSERT_NO_FATAL_FAILURE(c.before());
    const Ran clean = RunUnder(c.op, {.failAtStep = 1,
                                      .onlyStep = FileStep::List,
                                      .beforeStep = [&] { listed = StagingHolds(StagingIn(folder_)); }});
    EXPECT_EQ(StepNamed(clean.failed, folder_), kListing);
    EXPECT_EQ(Contents(folder_), c.set) << "removed, once it could be listed";
    ASSERT_FALSE(listed.empty());

    ASSERT_NO_FATAL_FAILURE(c.before());
    const Ran ran = RunUnder(c.op, {.failAtStep = 1, .onlyStep = FileStep::List, .errorNumber = EIO});
    EXPECT_EQ(StepNamed(ran.failed, folder_), kListing) << "the listing, before any removal";
    EXPECT_EQ(StagingHolds(StagingIn(folder_)), listed) << "removed while it could not be listed";
    ExpectToldSoAndPutRight(ran, c.told, c.newBytes, c.set);
  }
}

// A staging folder that lost its mark (or keeps an empty one) holds the record of a
// commit finished, or undone, by the recovery that a kill ends at each of its removals:
// only what the record names goes, in the order of a folder of ours, so the record never
// goes while an earlier file stands in the folder. Whatever a kill left, the next run
// tells no folder without its record and leaves one whole set; no earlier file is ever
// left in a folder without its record.
TEST_F(StagingRemovalTest, AFolderThatLostItsMarkKeepsItsRecordWhileAnEarlierFileStands) {
  const std::vector<std::string> keptInRecordOrder = {
      Removal("pubkeys.key.kept"), Removal("Public.iks.kept"), Removal("secret.key.kept"),
      Removal("private.key.kept"), Removal("random.bin.kept")};
  const std::vector<std::string> newInRecordOrder = {Removal("pubkeys.key"), Removal("Public.iks"),
                                                     Removal("secret.key")};
  const struct Case {
    const char* name;
    long long killedAt;
    bool emptyMark;
    Files set;
    std::vector<std::string> removals;
  } cases[] = {
      {"finished, its mark removed", 16, false, kNewSet,
       Joined({keptInRecordOrder, {Removal(".commit"), kFolderRemoval}})},
      {"finished, its mark empty", 16, true, kNewSet,
       Joined({keptInRecordOrder, {Removal(".commit"), Removal("<staging>"), kFolderRemoval}})},
      {"undone, its mark removed", 14, false, kOldSet,
       Joined({{Removal(".commit")}, newInRecordOrder, {kFolderRemoval}})},
      {"undone, its mark empty", 14, true, kOldSet,
       Joined({{Removal(".commit")}, newInRecordOrder, {Removal("<staging>"), kFolderRemoval}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto before = [&] {
      KilledAt(c.killedAt);
      StripMark(c.emptyMark);
    };
    auto recover = [&] { (void)RecoverKeyFolder(folder_); };
    const std::vector<std::string> removals = EndAtEveryRemoval(folder_, before, recover, [&](const std::string&) {
      const std::string staging = StagingIn(folder_);
      if (!staging.empty() && !fs::exists(staging + "/.commit")) {
        EXPECT_EQ(KeptIn(staging), Files{}) << "an earlier file in a folder without its record";
      }
      const KeyFolderRecovery next = RecoverKeyFolder(folder_);
      EXPECT_TRUE(next.ok) << next.message;
      const RecoveryBox box = ReadRecoveryBox(next.message);
      EXPECT_NE(box.head, 562u) << next.message;
      EXPECT_EQ(box.unknown, std::vector<std::string>{}) << next.message;
      // What stays is a folder that holds new files of the run alone, nobody's to remove.
      Files now = Contents(folder_);
      if (now.erase("<staging>")) {
        for (const auto& [name, bytes] : StagingHolds(StagingIn(folder_))) {
          EXPECT_TRUE(kNewSet.count(name) && kNewSet.at(name) == bytes) << "not a new file of the run: " << name;
        }
      }
      EXPECT_EQ(now, c.set) << "one whole set";
    });
    if (HasFailure()) return;
    EXPECT_EQ(Contents(folder_), c.set);
    EXPECT_EQ(removals, c.removals);
  }
}

// The same folder, its removal failing at each removal in turn: told as for a folder of
// ours while the record stands. Once the record went, a folder that still holds new files
// of the run stays for the user to remove (584), and the next run leaves it; one that
// holds nothing of the run's but part of a mark goes with the next run, which the box
// says (581).
TEST_F(StagingRemovalTest, AFolderThatLostItsMarkIsToldAsTheNextRunFindsIt) {
  const struct Case {
    const char* name;
    long long killedAt;
    bool emptyMark;
    Files set;
    std::vector<Told> told;
  } cases[] = {
      {"finished, its mark removed", 16, false, kNewSet,
       {{Removal("pubkeys.key.kept"), 564, {564, 566}, kAllKept, false, 443},
        {Removal("Public.iks.kept"), 564, {564, 566}, {"Public.iks", "secret.key", "private.key", "random.bin"}, false,
         443},
        {Removal("secret.key.kept"), 564, {564, 566}, {"secret.key", "private.key", "random.bin"}, false, 443},
        {Removal("private.key.kept"), 564, {564, 566}, {"private.key", "random.bin"}, false, 443},
        {Removal("random.bin.kept"), 564, {564, 566}, {"random.bin"}, false, 443},
        {Removal(".commit"), 443, {578, 581}, {}, false, 443},
        // Empty by then: the next run removes it.
        {kFolderRemoval, 443, {578, 581}, {}, true, 0}}},
      {"undone, its mark removed", 14, false, kOldSet,
       {{Removal(".commit"), 442, {579, 581}, {}, false, 0},
        {Removal("pubkeys.key"), 442, {579, 584}, {}, true, 0, true},
        {Removal("Public.iks"), 442, {579, 584}, {}, true, 0, true},
        {Removal("secret.key"), 442, {579, 584}, {}, true, 0, true},
        {kFolderRemoval, 442, {579, 581}, {}, true, 0}}},
      {"undone, its mark empty", 14, true, kOldSet,
       {{Removal(".commit"), 442, {579, 581}, {}, false, 0},
        {Removal("pubkeys.key"), 442, {579, 584}, {}, true, 0, true},
        {Removal("Public.iks"), 442, {579, 584}, {}, true, 0, true},
        {Removal("secret.key"), 442, {579, 584}, {}, true, 0, true},
        // Holding the empty mark alone, or nothing: the next run removes it.
        {Removal("<staging>"), 442, {579, 581}, {}, true, 0},
        {kFolderRemoval, 442, {579, 581}, {}, true, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> failed, expected;
    for (const Told& told : c.told) expected.push_back(told.failing);
    for (long long step = 1; step < 20; ++step) {
      SCOPED_TRACE(step);
      ASSERT_NO_FATAL_FAILURE(KilledAt(c.killedAt));
      ASSERT_NO_FATAL_FAILURE(StripMark(c.emptyMark));
      const Ran ran = RunUnder(Op::Recovery, {.failAtStep = step, .onlyStep = FileStep::Remove, .errorNumber = EIO});
      if (!ran.failed) break;
      failed.push_back(StepNamed(ran.failed, folder_));
      SCOPED_TRACE(failed.back());
      const Told* told = TellingOf(c.told, failed.back());
      ASSERT_NE(told, nullptr) << "a removal of no row";
      ExpectToldSoAndPutRight(ran, *told, kNewSet, c.set);
    }
    EXPECT_EQ(failed, expected);
  }
}

// A staging folder that holds nothing a run must keep: one of ours without a record that
// holds only a run's new file, one without the mark that holds an empty mark or part of
// one. Its removal fails at each removal or listing in turn; the recovery goes on, and
// the next run removes it. The box of one of ours names it and says the next run removes
// it; one without the mark is the user's unless it is empty, and its removal, tried
// only while it is, is not told.
TEST_F(StagingRemovalTest, ALeftoverFolderThatCannotBeRemovedIsToldAndTheRecoveryGoesOn) {
  const std::string staging = folder_ + "/.trovax-new-left01";
  const std::string mark = staging + "/.trovax-new-left01";
  const struct Case {
    const char* name;
    std::function<void()> make;
    std::vector<std::string> removals;
    std::vector<std::string> listings;
    bool told = false;
  } cases[] = {
      {"a folder of ours holding a new file of a run",
       [&] {
         MakeStaging(staging);
         WriteFileBytes(staging + "/secret.key", "new secret");
       },
       {Removal("secret.key"), Removal("<staging>"), kFolderRemoval}, {kListing}, true},
      {"a folder without the mark holding an empty mark",
       [&] {
         fs::create_directory(staging);
         WriteFileBytes(mark, "");
       },
       {Removal("<staging>"), kFolderRemoval}, {}},
      {"a folder without the mark holding part of one",
       [&] {
         fs::create_directory(staging);
         WriteFileBytes(mark, MarkText(".trovax-new-left01").substr(0, 9));
       },
       {Removal("<staging>"), kFolderRemoval}, {}},
  };
  for (const Case& c : cases) {
    for (const FileStep kind : {FileStep::Remove, FileStep::List}) {
      SCOPED_TRACE(std::string(c.name) + (kind == FileStep::List ? ", its listing failing" : ""));
      std::vector<std::string> failed;
      for (long long step = 1; step < 10; ++step) {
        SCOPED_TRACE(step);
        PutOldSet();
        c.make();
        const Ran ran = RunUnder(Op::Recovery, {.failAtStep = step, .onlyStep = kind, .errorNumber = EIO});
        if (!ran.failed) {
          EXPECT_TRUE(ran.ok);
          EXPECT_EQ(ran.box, "") << "it goes without a word";
          EXPECT_EQ(Contents(folder_), kOldSet);
          break;
        }
        failed.push_back(StepNamed(ran.failed, folder_));
        SCOPED_TRACE(failed.back());
        if (c.told) {
          ExpectToldSoAndPutRight(ran, {failed.back(), 0, {581}, {}, true, 0}, kNewSet, kOldSet);
          continue;
        }
        EXPECT_TRUE(ran.ok);
        EXPECT_EQ(ran.box, "");
        EXPECT_TRUE(fs::is_directory(staging));
        const KeyFolderRecovery next = RecoverKeyFolder(folder_);
        EXPECT_TRUE(next.ok) << next.message;
        EXPECT_EQ(next.message, "");
        EXPECT_EQ(Contents(folder_), kOldSet);
      }
      EXPECT_EQ(failed, kind == FileStep::List ? c.listings : c.removals);
    }
  }
}

}  // namespace
