// The recovery where the user takes earlier files back by hand, where a file in a new
// file's place is the user's and not an earlier file back, and where the putting back of
// a trial's file or of a commit's files fails part-way. Each box is read back and held
// against the folder, and the next run does what it said.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/helpers/key_folder_staging.h"
#include "platform/files/files.h"
#include "platform/resources/string_table.h"
#include "tests/app/file_changes.h"
#include "tests/app/helpers/key_folder_staging_fixture.h"
#include "tests/app/recovery_box.h"
#include "tests/app/step_names.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using Names = std::vector<std::string>;

// The lines of `text`, one by one.
Names LinesOf(const std::string& text) {
  Names lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of `message` that follow the first line of text `id`, up to the end of its
// paragraph: what a box lists under a line such as "...then does this:".
Names LinesAfter(const std::string& message, unsigned id) {
  const std::string head = recovery_box::FormLines(id)[0];
  Names lines;
  bool after = false;
  for (const std::string& line : LinesOf(message)) {
    if (after && line.empty()) break;
    if (after) lines.push_back(line);
    else after = recovery_box::Match(line, head).has_value();
  }
  return lines;
}

// The parts that stand in the conversions of the first line of `message` that is a line
// of text `id`; none when no line is.
std::optional<Names> PartsOfLine(const std::string& message, unsigned id) {
  for (const std::string& line : LinesOf(message)) {
    if (auto parts = recovery_box::Match(line, recovery_box::FormLines(id)[0])) return *parts;
  }
  return std::nullopt;
}

// The names a line "Removed with that step: ..." gives; none when the box has no such line.
std::optional<Names> RemovedWithThatStep(const std::string& message) {
  const std::optional<Names> parts = PartsOfLine(message, 578);
  if (!parts) return std::nullopt;
  Names names;
  const std::string& listed = (*parts)[0];
  for (size_t at = 0; at <= listed.size();) {
    const size_t comma = std::min(listed.find(", ", at), listed.size());
    names.push_back(listed.substr(at, comma - at));
    at = comma + 2;
  }
  return names;
}

// The commit record in `staging` rewritten as the version before wrote it: its earlier
// files named, without their sizes and digests.
void DropEarlierFilesBytes(const std::string& staging) {
  const std::string path = staging + "/.commit";
  std::string text;
  int rewritten = 0;
  for (std::string line : LinesOf(ReadFileBytes(path))) {
    if (line.rfind("kept\t", 0) == 0) {
      const size_t afterStaged = line.find('\t', line.find('\t', 5) + 1);
      if (afterStaged != std::string::npos) ++rewritten;
      line = line.substr(0, afterStaged);
    }
    text += line + "\n";
  }
  EXPECT_EQ(rewritten, int(kOldSet.size())) << "this version writes each earlier file's size and digest: " << text;
  WriteFileBytes(path, text);
}

// The recovery of `folder` with `plan` in force, and the step the plan failed, named.
std::pair<KeyFolderRecovery, std::string> RecoverUnder(const FileFailurePlan& plan, const std::string& folder) {
  SetFileFailurePlan(plan);
  KeyFolderRecovery recovery = RecoverKeyFolder(folder);
  std::string failed = StepNamed(FileFailureStep(), folder);
  SetFileFailurePlan(std::nullopt);
  return {std::move(recovery), std::move(failed)};
}

// The files of `folder`, by their names, and their bytes; "<gone>" alone when the folder
// is not there.
Files HeldIn(const std::string& folder) {
  if (!fs::exists(fs::symlink_status(folder))) return {{"<gone>", ""}};
  return Contents(folder, true);
}

// Text `id` filled in with `a` and `b`.
std::string Line(unsigned id, const std::string& a, const std::string& b = {}) {
  return FormatText(LoadResString(id).c_str(), a.c_str(), b.c_str());
}

// ---- Earlier files taken back by hand ----

// A commit ended with every new file in; the user then removed the new pubkeys.key (the
// box says the step can be neither finished nor undone) and takes earlier files back out
// of the staging folder. While others are still kept aside nothing is moved or removed:
// the box names each file where it is, each earlier one taken back as back in its place,
// and tells the user to take back what they want and remove the folder; once they have,
// the key folder holds what they took back and the new files still in place. When none
// is kept aside any more the step is finished: the box names each earlier file that is
// back, and among the files removed with the step none of those.
TEST_F(KeyFolderStagingTest, EarlierFilesTakenBackByHandStayAndTheBoxSaysWhereEachFileIs) {
  const struct Case {
    const char* name;
    Names takenBack;   // earlier files the user moves from the staging folder into their places
    Names thrownAway;  // earlier files the user removes from the staging folder
    Names copiedBack{};  // earlier files the user copies from the staging folder into their places
  } cases[] = {
      {"one, into the new file's empty place", {"pubkeys.key"}, {}},
      {"two, one of a name the commit removed", {"pubkeys.key", "random.bin"}, {}},
      {"two, one over a new file in its place", {"pubkeys.key", "Public.iks"}, {}},
      {"every one but private.key", {"pubkeys.key", "Public.iks", "secret.key", "random.bin"}, {}},
      {"every one", kAllNames, {}},
      {"two, and the others thrown away", {"pubkeys.key", "random.bin"}, {"Public.iks", "secret.key", "private.key"}},
      // A copy taken back leaves the earlier file aside as well: it stays there too.
      {"one copied into the new file's empty place", {}, {}, {"pubkeys.key"}},
      {"two copied, one of a name the commit removed", {}, {}, {"pubkeys.key", "random.bin"}},
  };
  auto among = [](const Names& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool ended = false;
    ASSERT_NO_FATAL_FAILURE(EndReplaceAtStep(16, &ended));  // every new file in, the earlier all aside
    ASSERT_TRUE(ended);
    const std::string staging = StagingIn(folder_);
    fs::remove(folder_ + "/pubkeys.key");
    const KeyFolderRecovery neither = RecoverKeyFolder(folder_);
    EXPECT_FALSE(neither.ok);
    EXPECT_EQ(ReadRecoveryBox(neither.message).head, 558u) << neither.message;

    for (const std::string& name : c.takenBack) fs::rename(staging + "/" + name + ".kept", folder_ + "/" + name);
    for (const std::string& name : c.thrownAway) fs::remove(staging + "/" + name + ".kept");
    for (const std::string& name : c.copiedBack) fs::copy_file(staging + "/" + name + ".kept", folder_ + "/" + name);
    // What the box must say, in the record's order: each earlier file back or still kept,
    // each new file still in its place; and what the key folder holds without the staging
    // folder.
    Names back, kept, newInPlace;
    std::vector<std::pair<std::string, std::string>> keptAs;
    Files held;
    for (const std::string& name : kAllNames) {
      if (among(c.takenBack, name) || among(c.copiedBack, name)) {
        back.push_back(folder_ + "/" + name);
        held[name] = kOldSet.at(name);
      }
      if (!among(c.takenBack, name) && !among(c.thrownAway, name)) {
        kept.push_back(name);
        keptAs.emplace_back(folder_ + "/" + name, staging + "/" + name + ".kept");
      }
    }
    for (const std::string& name : kNames) {
      if (name == "pubkeys.key" || among(c.takenBack, name) || among(c.copiedBack, name)) continue;
      newInPlace.push_back(folder_ + "/" + name);
      held[name] = kNewSet.at(name);
    }
    const Files folderBefore = Contents(folder_), stagingBefore = HeldIn(staging);

    const KeyFolderRecovery recovery = RecoverKeyFolder(folder_);
    const RecoveryBox box = ReadRecoveryBox(recovery.message);
    EXPECT_EQ(box.unknown, Names{}) << recovery.message;
    ExpectWhereEachFileIsSo(box, kNewSet, kOldSet);
    EXPECT_EQ(box.earlierBack, back) << recovery.message;
    // Each earlier file said to stand back is in its place by its earlier bytes, and is
    // kept aside no more, unless it was copied back.
    for (const std::string& path : box.earlierBack) {
      const std::string name = fs::path(path).filename().string();
      EXPECT_EQ(BytesAt(path), kOldSet.at(name)) << path;
      EXPECT_EQ(fs::exists(staging + "/" + name + ".kept"), among(c.copiedBack, name)) << path;
    }
    EXPECT_EQ(box.notTheRuns, Names{}) << "an earlier file back is not told as another file: " << recovery.message;
    EXPECT_EQ(box.usersStay, Names{}) << recovery.message;
    EXPECT_EQ(box.gone, Names{}) << recovery.message;

    if (!kept.empty()) {
      // Taking back: nothing moved or removed, and the box says so of every file.
      EXPECT_FALSE(recovery.ok);
      EXPECT_EQ(box.head, 588u) << recovery.message;
      EXPECT_EQ(Contents(folder_), folderBefore) << "nothing moved or removed";
      EXPECT_EQ(HeldIn(staging), stagingBefore) << "nothing moved or removed";
      EXPECT_EQ(box.earlierKept, keptAs) << recovery.message;
      // Each earlier file said to be kept aside is there by its earlier bytes.
      for (const auto& [target, aside] : box.earlierKept) {
        EXPECT_EQ(BytesAt(aside), kOldSet.at(fs::path(target).filename().string())) << aside;
      }
      EXPECT_EQ(box.newInPlace, newInPlace) << recovery.message;
      EXPECT_EQ(box.lines, std::vector<unsigned>{kept.size() == 1 ? 563u : 560u}) << recovery.message;
      EXPECT_EQ(PartsOfLine(recovery.message, kept.size() == 1 ? 563 : 560), (Names{folder_, staging}))
          << "the folder to move them back into, and the one to remove: " << recovery.message;
      EXPECT_EQ(RecoverKeyFolder(folder_).message, recovery.message) << "the next run finds the same";

      // The user removes the staging folder: the key folder holds what they took back and
      // the new files still in place, and the next run finds nothing to say.
      fs::remove_all(staging);
      EXPECT_EQ(Contents(folder_), held);
      const KeyFolderRecovery after = RecoverKeyFolder(folder_);
      EXPECT_TRUE(after.ok) << after.message;
      EXPECT_EQ(after.message, "");
      EXPECT_EQ(Contents(folder_), held);
    } else {
      // None kept aside: the step is finished, with each earlier file back as it stands.
      EXPECT_TRUE(recovery.ok) << recovery.message;
      EXPECT_EQ(box.head, 586u) << recovery.message;
      EXPECT_EQ(box.earlierKept, decltype(box.earlierKept){}) << recovery.message;
      EXPECT_EQ(box.lines, c.thrownAway.empty() ? std::vector<unsigned>{} : std::vector<unsigned>{578})
          << recovery.message;
      EXPECT_EQ(RemovedWithThatStep(recovery.message),
                c.thrownAway.empty() ? std::nullopt : std::optional<Names>(c.thrownAway))
          << "only the earlier files that are not back: " << recovery.message;
      EXPECT_FALSE(Says(recovery.message, 443)) << recovery.message;
      EXPECT_EQ(Contents(folder_), held) << "what was taken back stays, and no staging folder";
      EXPECT_EQ(RecoverKeyFolder(folder_).message, "");
    }
    if (HasFailure()) return;
  }
}

// ---- A file of the user's in a new file's place is not an earlier file back ----

// The recovery's finish ended at each of its removals; the user then wrote other bytes
// into a new file in place whose earlier file the finish had already removed. That file
// is not the earlier one put back: while the record stands, the next run finishes the
// step, says that file may be the user's and stays, and leaves the new set with the
// user's bytes in it; once the record went, what is left goes without a word. A record of
// the version before, which names the earlier files without their bytes, is read the same.
TEST_F(KeyFolderStagingTest, ANewFileChangedAfterAFinishCutShortIsTheUsersAndTheStepIsFinished) {
  const std::string finished = "finished, and it stays as the user's";
  const std::string nothing = "nothing to tell";
  auto row = [](const std::string& step, const std::string& name, const std::string& outcome) {
    return "remove ./<staging>/" + step + ": " + name + ": " + outcome;
  };
  // The removal each kill fell on, with each new file whose earlier file had gone by then,
  // in the order of the names, and what the next run did once the user changed that file.
  const Names expected = {
      row("private.key.kept", "Public.iks", finished),  row("pubkeys.key.kept", "Public.iks", finished),
      row("random.bin.kept", "pubkeys.key", finished),  row("random.bin.kept", "Public.iks", finished),
      row("secret.key.kept", "pubkeys.key", finished),  row("secret.key.kept", "Public.iks", finished),
      row(".commit", "pubkeys.key", finished),          row(".commit", "Public.iks", finished),
      row(".commit", "secret.key", finished),           row("<staging>", "pubkeys.key", nothing),
      row("<staging>", "Public.iks", nothing),          row("<staging>", "secret.key", nothing),
      "remove ./<staging>: pubkeys.key: " + nothing,    "remove ./<staging>: Public.iks: " + nothing,
      "remove ./<staging>: secret.key: " + nothing,
  };
  const std::string killed = dir_.file("as the kill left it");
  for (const bool earlierRecord : {false, true}) {
    SCOPED_TRACE(earlierRecord ? "a record of the version before" : "a record of this version");
    Names told;
    long long step = 1;
    for (; step < 50; ++step) {
      SCOPED_TRACE(step);
      bool ended = false;
      ASSERT_NO_FATAL_FAILURE(EndReplaceAtStep(16, &ended));
      ASSERT_TRUE(ended);
      const std::string staging = StagingIn(folder_);
      if (earlierRecord) DropEarlierFilesBytes(staging);
      const std::string endedAt = EndAtRemovalStep(step, folder_, [&] { (void)RecoverKeyFolder(folder_); });
      if (endedAt == "none") break;
      fs::remove_all(killed);
      fs::copy(folder_, killed, fs::copy_options::recursive);
      const std::string stagingKilled = killed + "/" + fs::path(staging).filename().string();
      for (const std::string& name : kNames) {
        if (fs::exists(stagingKilled + "/" + name + ".kept")) continue;
        SCOPED_TRACE(name);
        fs::remove_all(folder_);
        fs::copy(killed, folder_, fs::copy_options::recursive);
        const std::string path = folder_ + "/" + name;
        WriteInPlace(path, "the user's " + name);
        const KeyFolderRecovery recovery = RecoverKeyFolder(folder_);
        EXPECT_TRUE(recovery.ok) << recovery.message;
        const std::string outcome = recovery.message.empty() ? nothing
                                    : recovery.message == CommitPutRight(443, folder_) + "\n" + Line(556, path)
                                        ? finished
                                        : recovery.message;
        told.push_back(endedAt + ": " + name + ": " + outcome);
        Files expectedFiles = kNewSet;
        expectedFiles[name] = "the user's " + name;
        EXPECT_EQ(Contents(folder_), expectedFiles) << "the new set, the user's bytes in it, and no staging folder";
      }
    }
    ASSERT_LT(step, 50) << "the finish never got past its removals";
    EXPECT_EQ(told, expected);
  }
}

// ---- A trial's file that could not be put back ----

// A trial ended with the old Public.iks moved aside; the recovery's putting it back then
// fails, at the move itself or at the key folder's sync after it. The box, read back,
// says where the file is as it is (still kept aside, or back in its place), and what the
// next run does, which is never nothing; that run does just that, and leaves the old set.
TEST_F(KeyFolderStagingTest, ATrialsFileThatCouldNotBePutBackIsWhereTheBoxSaysAndTheNextRunDoesWhatItSaid) {
  const struct Case {
    const char* name;
    FileStep fails;
    const char* step;  // the step that failed, named
    bool aside;        // where the file is after it
  } cases[] = {
      {"the move back fails", FileStep::Rename, "rename ./Public.iks", true},
      {"the key folder's sync after the move back fails", FileStep::SyncFolder, "folder sync .", false},
  };
  const std::string publicIks = folder_ + "/Public.iks";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PutOldSet();
    // The look, the record's six steps, the move aside; it ends at the move back.
    ASSERT_EQ(EndTrialAtStep(9), kSeamEndedProcess);
    const std::string staging = StagingIn(folder_);
    ASSERT_TRUE(fs::exists(staging + "/Public.iks.kept"));

    const auto [recovery, failed] = RecoverUnder({.failAtStep = 1, .onlyStep = c.fails, .errorNumber = EIO}, folder_);
    EXPECT_EQ(failed, c.step);
    EXPECT_FALSE(recovery.ok);
    const RecoveryBox box = ReadRecoveryBox(recovery.message);
    EXPECT_EQ(box.head, 535u) << recovery.message;
    EXPECT_TRUE(Says(recovery.message, 535)) << recovery.message;
    // The one line that is none of the recovery's own is the reason.
    const Names& reason = box.unknown;
    ASSERT_EQ(reason.size(), 1u) << recovery.message;
    EXPECT_NE(reason[0].find("Input/output error"), std::string::npos) << recovery.message;

    // Where the file is, as the box says and as it is.
    ExpectWhereEachFileIsSo(box, {}, kOldSet);
    EXPECT_EQ(fs::exists(staging + "/Public.iks.kept"), c.aside);
    EXPECT_EQ(BytesAt(publicIks), c.aside ? std::nullopt : std::optional<std::string>("old public"));
    using Kept = decltype(box.earlierKept);
    EXPECT_EQ(box.earlierKept, (c.aside ? Kept{{publicIks, staging + "/Public.iks.kept"}} : Kept{})) << recovery.message;
    EXPECT_EQ(box.earlierBack, c.aside ? Names{} : Names{publicIks}) << recovery.message;
    // What the next run does: put the file back, or, with nothing to put back, remove the
    // folder; a line in any case.
    EXPECT_EQ(box.lines, (std::vector<unsigned>{535, 566})) << recovery.message;
    const Names then = LinesAfter(recovery.message, 566);
    EXPECT_EQ(then, Names{c.aside ? Line(549, publicIks) : Line(568, staging)}) << recovery.message;

    const std::map<std::string, std::string> before = KeyFolderFiles(folder_);
    const KeyFolderRecovery next = RecoverKeyFolder(folder_);
    EXPECT_TRUE(next.ok) << next.message;
    ExpectTheNextRunDidWhatTheBoxSaid(box, before, KeyFolderFiles(folder_), kOldSet);
    for (const std::string& folder : box.removesFolder) EXPECT_FALSE(fs::exists(folder)) << "not removed: " << folder;
    EXPECT_EQ(Contents(folder_), kOldSet) << "the old set, and no staging folder";
    if (HasFailure()) return;
  }
}

// ---- An undo whose staging folder cannot be read again ----

// A commit ended with one new file in, or a trial ended with Public.iks aside, and the
// recovery's putting back fails on a disk gone bad: every step from the failed one on
// fails, so the staging folder cannot be read again to tell where each file is. The box
// says what was being undone and why it stopped, names the folder it could not look at
// again, and says that the next run looks again; it claims nothing of where any file is.
// Nothing more is moved or removed, and the next run, on a sound disk, puts the old set
// back.
TEST_F(KeyFolderStagingTest, AnUndoThatStopsWhereItsFolderCannotBeReadAgainClaimsNoPlaceAndMovesNothingMore) {
  const std::function<void()> commitWithOneNewFileIn = [&] {
    bool ended = false;
    EndReplaceAtStep(14, &ended);
    EXPECT_TRUE(ended);
  };
  const std::function<void()> trialWithPublicIksAside = [&] {
    PutOldSet();
    EXPECT_EQ(EndTrialAtStep(9), kSeamEndedProcess);
  };
  const Names keptAll = {"Public.iks.kept", "private.key.kept", "pubkeys.key.kept", "random.bin.kept",
                         "secret.key.kept"};
  auto withStaging = [](Files files) {
    files["<staging>"] = "<dir>";
    return files;
  };
  auto names = [](std::initializer_list<Names> parts) {
    Names all;
    for (const Names& part : parts) all.insert(all.end(), part.begin(), part.end());
    std::sort(all.begin(), all.end());
    return all;
  };
  Files oldWithoutPublic = kOldSet;
  oldWithoutPublic.erase("Public.iks");
  const struct Case {
    const char* name;
    std::function<void()> kill;
    const char* step;  // the step that fails, and every step after it
    unsigned head;
    Files keyFolder;      // what the key folder holds once the recovery stopped
    Names stagingFolder;  // what the staging folder then holds, its mark as "<staging>"
  } cases[] = {
      {"a commit: the new file's move back", commitWithOneNewFileIn, "rename ./<staging>/pubkeys.key", 591,
       withStaging({{"pubkeys.key", "new store"}}),
       names({{"<staging>", ".commit", "Public.iks", "secret.key"}, keptAll})},
      {"a commit: an earlier file's move back, the new file back in the staging folder", commitWithOneNewFileIn,
       "rename ./random.bin", 591, withStaging({}),
       names({{"<staging>", ".commit", "Public.iks", "pubkeys.key", "secret.key"}, keptAll})},
      {"a commit: the key folder's sync once every file is back", commitWithOneNewFileIn, "folder sync .", 591,
       withStaging(kOldSet), names({{"<staging>", ".commit", "Public.iks", "pubkeys.key", "secret.key"}})},
      {"a trial: its file's move back", trialWithPublicIksAside, "rename ./Public.iks", 593,
       withStaging(oldWithoutPublic), names({{"<staging>", ".commit", "Public.iks.kept"}})},
  };
  // The names in the staging folder, its mark as "<staging>".
  auto namesIn = [](const std::string& staging) {
    Names listed;
    const std::string mark = fs::path(staging).filename().string();
    for (const auto& [name, bytes] : HeldIn(staging)) listed.push_back(name == mark ? "<staging>" : name);
    return listed;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The number of the step, among the recovery's counted steps: each is named in turn,
    // none failing, until it is the one.
    long long number = 0;
    for (long long n = 1; n < 60 && number == 0; ++n) {
      ASSERT_NO_FATAL_FAILURE(c.kill());
      SetFileFailurePlan(FileFailurePlan{.failAtStep = n, .beforeStep = [] {}});
      (void)RecoverKeyFolder(folder_);
      const bool reached = FileFailureTriggered();
      const std::string named = StepNamed(FileFailureStep(), folder_);
      SetFileFailurePlan(std::nullopt);
      ASSERT_TRUE(reached) << "the recovery never took the step " << c.step;
      if (named == c.step) number = n;
    }
    ASSERT_NE(number, 0) << c.step;

    ASSERT_NO_FATAL_FAILURE(c.kill());
    const std::string staging = StagingIn(folder_);
    const auto [recovery, failed] =
        RecoverUnder({.failAtStep = number, .keepsFailing = true, .errorNumber = EIO}, folder_);
    EXPECT_EQ(failed, c.step);
    EXPECT_FALSE(recovery.ok);

    const RecoveryBox box = ReadRecoveryBox(recovery.message);
    EXPECT_EQ(box.head, c.head) << recovery.message;
    EXPECT_EQ(box.lines, (std::vector<unsigned>{589, 590})) << recovery.message;
    // The step that failed, and why the folder could not be looked at again.
    ASSERT_EQ(box.unknown.size(), 1u) << "the reason alone: " << recovery.message;
    EXPECT_NE(box.unknown[0].find("Input/output error"), std::string::npos) << recovery.message;
    const std::optional<Names> notReadAgain = PartsOfLine(recovery.message, 589);
    ASSERT_TRUE(notReadAgain) << recovery.message;
    EXPECT_EQ((*notReadAgain)[0], staging) << recovery.message;
    EXPECT_NE((*notReadAgain)[1].find("Input/output error"), std::string::npos) << recovery.message;
    // No claim of where any file is, or of what the next run moves.
    const RecoveryBox none;
    EXPECT_EQ(box.newInPlace, none.newInPlace) << recovery.message;
    EXPECT_EQ(box.newStaged, none.newStaged) << recovery.message;
    EXPECT_EQ(box.gone, none.gone) << recovery.message;
    EXPECT_EQ(box.earlierKept, none.earlierKept) << recovery.message;
    EXPECT_EQ(box.earlierBack, none.earlierBack) << recovery.message;
    EXPECT_EQ(box.putsBack, none.putsBack) << recovery.message;
    EXPECT_EQ(box.removes, none.removes) << recovery.message;
    EXPECT_EQ(box.removesFolder, none.removesFolder) << recovery.message;
    EXPECT_EQ(recovery.message.find("kept in"), std::string::npos) << recovery.message;
    // Nothing more moved or removed than the undo had done before the step that failed.
    EXPECT_EQ(Contents(folder_), c.keyFolder);
    EXPECT_EQ(namesIn(staging), c.stagingFolder);

    const KeyFolderRecovery next = RecoverKeyFolder(folder_);
    EXPECT_TRUE(next.ok) << next.message;
    EXPECT_EQ(Contents(folder_), kOldSet) << "the old set, and no staging folder";
    if (HasFailure()) return;
  }
}

}  // namespace
