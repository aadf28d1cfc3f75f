// The recovery of what killed runs left in a key folder. For each staging folder, one
// step reads what is there (ReadStaging), one names the outcome (Decide), and one
// carries it out and tells it (CarryOut); the boxes say, file by file, where each file
// is and what the next run does.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/helpers/key_folder_look.h"
#include "app/helpers/key_folder_record.h"
#include "app/helpers/key_folder_recovery_boxes.h"
#include "app/helpers/key_folder_staging.h"
#include "app/helpers/run_helpers.h"

using namespace key_folder_record;
using namespace key_folder_recovery;

namespace {

namespace fs = std::filesystem;

// Whether `folder` holds, but for `skip`, only what a run writes into its staging
// folder before its record: the files it stages and their temporary files, and
// (`withFolders`) a certificate folder of certificate files. Anything gone since the
// listing is no matter.
FileResult HoldsOnlyNewFiles(const std::string& folder, const std::string& skip, bool withFolders, bool& only) {
  only = false;
  std::vector<std::string> names;
  if (int err = ListFolder(folder, names)) return CannotLookAt(folder, err);
  for (const std::string& name : names) {
    if (name == skip) continue;
    const std::string path = JoinPath(folder, name);
    struct stat st {};
    if (int err = Lookup(path, st); err != 0) {
      if (err == ENOENT) continue;
      return CannotLookAt(path, err);
    }
    if (!withFolders) {
      if (!S_ISREG(st.st_mode) || !IsCertificateFileName(name, NameIn(folder))) return FileResult::Success();
      continue;
    }
    if (S_ISREG(st.st_mode) && IsWrittenBeforeRecord(name)) continue;
    if (!S_ISDIR(st.st_mode) || !IsPlainName(name)) return FileResult::Success();
    if (FileResult inner = HoldsOnlyNewFiles(path, {}, false, only); !inner || !only) return inner;
  }
  only = true;
  return FileResult::Success();
}

// Where each earlier file of the record is: still kept in the staging folder, or not.
FileResult FindEarlierFiles(const std::string& staging, const CommitRecord& record, std::vector<bool>& aside) {
  aside.assign(record.kept.size(), false);
  for (size_t k = 0; k < record.kept.size(); ++k) {
    const std::string path = JoinPath(staging, record.kept[k].staged);
    const int err = Lookup(path);
    if (err != 0 && err != ENOENT) return CannotLookAt(path, err);
    aside[k] = err == 0;
  }
  return FileResult::Success();
}

// The record of `found.path`, read into `found`; a failure when anything cannot be looked
// at or read.
FileResult ReadRecord(const std::string& keyFolder, Found& found) {
  const std::string recordPath = JoinPath(found.path, kRecordName);
  struct stat st {};
  if (int err = Lookup(recordPath, st); err != 0) {
    if (err != ENOENT) return CannotLookAt(recordPath, err);
    found.record = Found::Record::None;
    if (!found.marked) return FileResult::Success();
    return HoldsOnlyNewFiles(found.path, NameIn(found.path), true, found.onlyNewFiles);
  }
  // A folder of that shape holding a commit record is put right whatever its mark: a
  // record is what a run of ours writes before its first move, and the keys it moved
  // aside must not stay hidden there. In a folder without the mark, a record that is no
  // file, or cannot be parsed, is the user's.
  found.record = found.marked ? Found::Record::Damaged : Found::Record::NotOurs;
  found.damage = FormatText(Text(kTextRecordDamaged).c_str(), recordPath.c_str());
  if (!S_ISREG(st.st_mode)) return FileResult::Success();
  FileRead read = ReadWholeFile(recordPath);
  if (!read.ok) return FileResult::Failure(read.error, read.errorNumber);
  std::optional<CommitRecord> record = ParseRecord(read.bytes);
  if (!record) return FileResult::Success();
  found.commit = std::move(*record);
  if (FileResult places = CheckPlaces(found.path, found.commit); !places) {
    if (places.errorNumber != EBADMSG) return places;
    found.record = Found::Record::Damaged;
    found.damage = places.error;
    return FileResult::Success();
  }
  found.record = Found::Record::Read;
  if (FileResult located = FindNewFiles(keyFolder, found.path, found.commit, found.where); !located) return located;
  return FindEarlierFiles(found.path, found.commit, found.aside);
}

// Step one: what the staging folder `staging` holds.
FileResult ReadStaging(const std::string& keyFolder, const std::string& staging, Found& found) {
  found = Found();
  found.path = staging;
  if (FileResult mark = ReadMark(staging, &found.marked); !mark) return mark;
  return ReadRecord(keyFolder, found);
}

// ---- What becomes of it ----

enum class Outcome {
  Pass,             // a folder of the user's that holds a file named as a record
  RemoveUnmarked,   // no mark, no record: goes when it holds at most part of a mark
  RemoveLeftovers,  // ours, no record, and only what a run writes before its record
  RecordMissing,    // ours, no record, and something else: a file moved aside, say
  RecordDamaged,
  Finish,           // every new file has left the staging folder
  Neither,          // so, but a place is empty or holds what is no file, earlier files aside
  WaitForUser,      // to be undone, and a new file's place holds what may be the user's
  Undo,             // a trial's file put back, too
};

// Step two: the outcome, from what the folder holds alone.
Outcome Decide(const Found& found) {
  switch (found.record) {
    case Found::Record::None:
      if (!found.marked) return Outcome::RemoveUnmarked;
      return found.onlyNewFiles ? Outcome::RemoveLeftovers : Outcome::RecordMissing;
    case Found::Record::NotOurs:
      return Outcome::Pass;
    case Found::Record::Damaged:
      return Outcome::RecordDamaged;
    case Found::Record::Read:
      break;
  }
  if (found.commit.IsTrial()) return Outcome::Undo;
  // Every new file has left the staging folder: the commit had put each in place, and it
  // is finished, never undone. Where a place is empty, or holds what is no file, while
  // earlier files are aside, it can be neither finished (that would leave the user
  // without them) nor undone.
  if (!found.AnyWhere(IsStaged)) {
    return found.AnyWhere(IsGoneOrNoFile) && found.EarlierAside() > 0 ? Outcome::Neither : Outcome::Finish;
  }
  // Before every new file was in place, the commit is undone; a file in the place of a
  // new one that is not the run's may be the user's: nothing moves until it is away.
  return found.AnyWhere(IsHeld) ? Outcome::WaitForUser : Outcome::Undo;
}

// ---- Carrying it out ----

// What was done with one staging folder: the box's words, and whether the recovery
// stops there.
struct Done {
  bool stop = false;
  std::string text;
};

Done Stop(std::string text) { return Done{true, std::move(text)}; }

// Once one whole set is in place: the staging folder goes (one of ours whole, any other
// losing only what its record names), and `text` is told. A folder without the mark of
// this version that still stands holds what is not the run's: a paragraph of its own
// says so.
Done RemoveAndTell(const Found& found, std::string text) {
  if (found.WholeFolderGoes()) {
    (void)RemoveStaging(found.path);
  } else if (!RemoveRecordedFiles(found.path, found.commit)) {
    if (!text.empty()) text += "\n\n";
    text += FormatText(Text(kTextStagingStays).c_str(), found.path.c_str());
  }
  return Done{false, std::move(text)};
}

// A commit whose every new file moved in is finished: the folder is synced and the
// earlier files go. Where that cannot be done, the box says where each file is, and
// that the next run finishes it.
Done Finish(const std::string& keyFolder, const Found& found) {
  const CommitRecord& record = found.commit;
  if (FileResult synced = SyncFolder(keyFolder); !synced) {
    const std::string then = FormatText(Text(kTextStartAgain).c_str(), FinishLines(keyFolder, found).c_str());
    return Stop(FormatText(
        Text(record.added.size() == 1 ? kTextFinishNotCompletedOne : kTextFinishNotCompleted).c_str(),
        keyFolder.c_str(), synced.error.c_str(), WhereEachFileIs(keyFolder, found).c_str(), then.c_str()));
  }
  std::string text = CommitText(kTextFinished, kTextFinishedOne, keyFolder, record, NamesOf(record.added, record, false));
  if (const std::string removed = NamesOf(record.kept, record, true); !removed.empty()) {
    AddLine(text, FormatText(Text(kTextRemovedWithStep).c_str(), removed.c_str()));
  }
  // Each new file's place that holds anything but the run's file, as it stays.
  for (size_t i = 0; i < record.added.size(); ++i) {
    const std::string target = JoinPath(keyFolder, record.added[i].target);
    unsigned line = 0;
    switch (found.where[i]) {
      case Where::OtherFile:
      case Where::EarlierBack:
        line = record.added[i].digest.empty() ? kTextUntoldFileStays : kTextUsersFileStays;
        break;
      case Where::NotAFile:
        line = kTextNotAFileThere;
        break;
      case Where::Absent:
        line = kTextNewFileGone;
        break;
      default:
        break;
    }
    if (line) AddLine(text, FormatText(Text(line).c_str(), target.c_str()));
  }
  return RemoveAndTell(found, std::move(text));
}

// A commit undone, or a trial's file put back. Where that stops part-way, the box says
// where each file is now, and what the next run does.
Done Undo(const std::string& keyFolder, const Found& found) {
  const CommitRecord& record = found.commit;
  int moves = 0;
  if (FileResult done = MoveBack(keyFolder, found.path, record, &moves); !done) {
    Found now;
    if (FileResult read = ReadStaging(keyFolder, found.path, now); !read || now.record != Found::Record::Read) {
      return Stop(FormatText(Text(kTextRecoveryFailed).c_str(), keyFolder.c_str(), done.error.c_str(),
                             found.path.c_str()));
    }
    const std::string then = UndoPlan(keyFolder, now);
    // No keys were made by a trial: what stays aside is the one file it moved.
    if (record.IsTrial()) {
      return Stop(FormatText(Text(kTextTrialNotPutBack).c_str(), keyFolder.c_str(), done.error.c_str(),
                             found.path.c_str()) +
                  "\n" + then);
    }
    return Stop(CommitText(kTextUndoNotCompleted, kTextUndoNotCompletedOne, keyFolder, record, done.error,
                           WhereEachFileIs(keyFolder, now)) +
                "\n" + then);
  }
  std::string text;
  // A run ended before it had moved anything left the folder as it was: nothing to tell.
  if (moves > 0 && record.IsTrial()) {
    text = FormatText(Text(kTextTrialPutBack).c_str(), keyFolder.c_str());
  } else if (moves > 0) {
    text = CommitText(kTextRolledBack, kTextRolledBackOne, keyFolder, record, NamesOf(record.added, record, false));
    if (const std::string removed = NamesOf(record.kept, record, true); !removed.empty()) {
      AddLine(text, FormatText(Text(kTextAlsoAsBefore).c_str(), removed.c_str()));
    }
  }
  return RemoveAndTell(found, std::move(text));
}

// Step three: the outcome carried out, and told.
Done CarryOut(const std::string& keyFolder, const Found& found, Outcome outcome) {
  const std::string& staging = found.path;
  switch (outcome) {
    case Outcome::Pass:
      return {};
    case Outcome::RemoveUnmarked:
      (void)RemoveMark(staging);
      (void)RemoveStep(staging, true);  // only while it is empty
      return {};
    case Outcome::RemoveLeftovers:
      (void)RemoveStaging(staging);
      return {};
    case Outcome::RecordMissing:
      return Stop(FormatText(Text(kTextRecordMissing).c_str(), staging.c_str()) + "\n" +
                  WhatTheFolderHolds(keyFolder, staging, true));
    case Outcome::RecordDamaged:
      return Stop(FormatText(Text(kTextRecoveryFailed).c_str(), keyFolder.c_str(), found.damage.c_str(),
                             staging.c_str()) +
                  "\n" + WhatTheFolderHolds(keyFolder, staging, false));
    case Outcome::Neither: {
      const long gone = found.CountWhere(IsGoneOrNoFile);
      const unsigned head =
          found.commit.added.size() == 1 ? kTextNeitherFinishedOne : gone == 1 ? kTextNeitherFinished : kTextNeitherFinishedSome;
      return Stop(FormatText(Text(head).c_str(), keyFolder.c_str(), WhereEachFileIs(keyFolder, found).c_str(),
                             TakeBackText(keyFolder, staging, found.EarlierAside()).c_str()));
    }
    case Outcome::WaitForUser: {
      // A commit of one file has it in place once it left the staging folder: the box
      // is always about several.
      const long held = found.CountWhere(IsHeld);
      return Stop(FormatText(Text(held == 1 ? kTextNewFileHeld : kTextNewFilesHeld).c_str(), keyFolder.c_str(),
                             WhereEachFileIs(keyFolder, found).c_str(), UndoPlan(keyFolder, found).c_str()));
    }
    case Outcome::Finish:
      return Finish(keyFolder, found);
    case Outcome::Undo:
      return Undo(keyFolder, found);
  }
  return {};
}

// The staging folders of ours in `keyFolder`, by their names, sorted; a failure when the
// folder cannot be listed. Only folders: a link of that name, and every other entry of
// the folder, whatever its name, is the user's.
FileResult StagingFolders(const std::string& keyFolder, std::vector<std::string>& stagings) {
  // The listing is a read of the folder, and a step of the file seam.
  std::error_code error(file_seam::Check(FileStep::Read, keyFolder), std::generic_category());
  for (fs::directory_iterator it = error ? fs::directory_iterator() : fs::directory_iterator(keyFolder, error), end;
       !error && it != end; it.increment(error)) {
    std::error_code typeError;
    const fs::file_type type = it->symlink_status(typeError).type();
    if (typeError == std::errc::no_such_file_or_directory) continue;  // gone since it was listed
    if (typeError) {
      error = typeError;
      break;
    }
    if (IsStagingName(it->path().filename().string()) && type == fs::file_type::directory) {
      stagings.push_back(it->path().string());
    }
  }
  if (error) {
    return FileResult::Failure(
        FormatText(Text(kTextNotSearched).c_str(), keyFolder.c_str(), SystemErrorText(error.value()).c_str()));
  }
  std::sort(stagings.begin(), stagings.end());
  return FileResult::Success();
}

}  // namespace

KeyFolderRecovery RecoverKeyFolder(const std::string& keyFolder) {
  KeyFolderRecovery result;
  auto tell = [&](const std::string& text) {
    if (text.empty()) return;
    if (!result.message.empty()) result.message += "\n\n";
    result.message += text;
  };
  auto stop = [&](const std::string& text) {
    tell(text);
    result.ok = false;
    result.lock = FolderLock();
    return std::move(result);
  };
  result.lock = FolderLock(keyFolder);
  if (!result.lock.Held()) return stop(result.lock.Error());
  std::vector<std::string> stagings;
  if (FileResult listed = StagingFolders(keyFolder, stagings); !listed) return stop(listed.error);
  for (const std::string& staging : stagings) {
    Found found;
    if (FileResult read = ReadStaging(keyFolder, staging, found); !read) {
      // Anything that cannot be looked at stops the recovery before it changes anything.
      return stop(FormatText(Text(kTextNotSearched).c_str(), keyFolder.c_str(), read.error.c_str()));
    }
    const Done done = CarryOut(keyFolder, found, Decide(found));
    if (done.stop) return stop(done.text);
    tell(done.text);
  }
  return result;
}
