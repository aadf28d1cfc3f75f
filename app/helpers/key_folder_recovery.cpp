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

// Whether the marked staging folder `staging` holds, besides its mark, only what a run
// writes there before its record: the files it stages, their temporary files, and one
// certificate folder. Each entry is judged on its own; anything gone since the listing
// is no matter.
FileResult HoldsOnlyNewFiles(const std::string& staging, bool& only) {
  only = false;
  std::vector<std::string> names;
  if (int err = ListFolder(staging, names)) return CannotLookAt(staging, err);
  bool certificateFolder = false;
  for (const std::string& name : names) {
    if (name == NameIn(staging)) continue;
    Entry entry = Entry::Other;
    if (FileResult judged = JudgeEntry(staging, name, certificateFolder, entry); !judged) return judged;
    if (entry != Entry::New && entry != Entry::CertificateFolder && entry != Entry::Gone) return FileResult::Success();
  }
  only = true;
  return FileResult::Success();
}

// Whether `record` makes a new file under `target`.
bool MakesNewFile(const CommitRecord& record, const std::string& target) {
  return std::any_of(record.added.begin(), record.added.end(),
                     [&](const Move& m) { return m.made && m.target == target; });
}

// Where each earlier file of the record is: still kept in the staging folder, or not; and
// whether its place holds it again. That is known by its bytes; under a record that
// holds none of them, only where it is no longer aside and no new file of the run's could
// stand there (a trial's file, an earlier file the commit removed): elsewhere such a
// record cannot tell the earlier file from the new one. Once every new file has left
// the staging folder, a copy of an earlier file still aside, put in its place where no
// new file of the run's is, is that file back as well: the user is taking it back.
FileResult FindEarlierFiles(const std::string& keyFolder, Found& found) {
  const CommitRecord& record = found.commit;
  found.aside.assign(record.kept.size(), false);
  found.back.assign(record.kept.size(), false);
  const bool everyNewFileLeft = !found.AnyWhere(IsStaged);
  // Whether what stands in the place of the earlier file `m` can be told for it.
  auto canTell = [&](const Move& m, bool aside) {
    if (aside) return !m.digest.empty() && everyNewFileLeft && !found.InPlace(m.target);
    return !m.digest.empty() || !MakesNewFile(record, m.target);
  };
  for (size_t k = 0; k < record.kept.size(); ++k) {
    const Move& m = record.kept[k];
    const std::string path = JoinPath(found.path, m.staged);
    const int err = Lookup(path);
    if (err != 0 && err != ENOENT) return CannotLookAt(path, err);
    found.aside[k] = err == 0;
    if (!canTell(m, found.aside[k])) continue;
    bool back = false;
    if (FileResult looked = IsEarlierFileBack(keyFolder, m, back); !looked) return looked;
    found.back[k] = back;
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
    return HoldsOnlyNewFiles(found.path, found.onlyNewFiles);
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
  return FindEarlierFiles(keyFolder, found);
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
  TakingBack,       // so, but earlier files stand back in their places while others are aside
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
  // without them) nor undone. Where earlier files stand back in their places while
  // others are aside, the user is taking them back: none of them goes.
  if (!found.AnyWhere(IsStaged)) {
    if (found.EarlierAside() == 0) return Outcome::Finish;
    if (found.EarlierBack() > 0) return Outcome::TakingBack;
    return found.AnyWhere(IsGoneOrNoFile) ? Outcome::Neither : Outcome::Finish;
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

void AddParagraph(std::string& text, const std::string& paragraph) {
  if (!text.empty()) text += "\n\n";
  text += paragraph;
}

// Once one whole set is in place the staging folder goes: one of ours whole, any other
// losing only what its record names.
Removal RemoveFolder(const Found& found) {
  return found.WholeFolderGoes() ? RemoveStaging(found.path) : RemoveRecordedFiles(found.path, found.commit);
}

// `text`, told once the staging folder's removal ended as `removal`, which left the
// earlier files `stillKept` in it. A folder without the mark of this version that
// holds what is not the run's stays, and a paragraph of its own says so. A folder that
// could not be removed is named, with what the next run does with it: it removes the
// folder while the record or the mark names it as ours, or where nothing of the run's but
// part of a mark is left; while the record stands the recovery stops there, so that no
// later commit in the key folder is taken for that run's.
Done Told(const Found& found, const std::vector<std::string>& stillKept, const Removal& removal, std::string text) {
  if (removal.gone) return Done{false, std::move(text)};
  if (!removal.Failed()) {
    AddParagraph(text, FormatText(Text(kTextStagingStays).c_str(), found.path.c_str()));
    return Done{false, std::move(text)};
  }
  const bool recordStands = !removal.Removed(kRecordName);
  const bool nextRunRemoves = found.marked || recordStands || !removal.newFilesLeft;
  AddParagraph(text, NotRemovedText(found.path, stillKept, removal, nextRunRemoves));
  return Done{recordStands, std::move(text)};
}

// The box of a finished commit: the new files; the earlier files that went with it and
// those that stand back in their places; each new file's place that holds anything but
// the run's file, as it stays.
std::string FinishedText(const std::string& keyFolder, const Found& found) {
  const CommitRecord& record = found.commit;
  const std::string made = NamesOf(record.added, record, false);
  if (found.EarlierBack() == 0) {
    // Nothing of the earlier files under the new files' names is left: the head says so,
    // and the line after it names the earlier files of other names that went.
    std::string text = CommitText(kTextFinished, kTextFinishedOne, keyFolder, record, made);
    if (const std::string removed = NamesOf(record.kept, record, true); !removed.empty()) {
      AddLine(text, FormatText(Text(kTextRemovedWithStep).c_str(), removed.c_str()));
    }
    AddLine(text, PlaceLines(keyFolder, found));
    return text;
  }
  std::string text = CommitText(kTextFinishedSomeBack, kTextFinishedBack, keyFolder, record, made);
  std::vector<Move> removed;
  for (size_t k = 0; k < record.kept.size(); ++k) {
    if (!found.back[k]) removed.push_back(record.kept[k]);
  }
  if (!removed.empty()) {
    AddLine(text, FormatText(Text(kTextRemovedWithStep).c_str(), NamesOf(removed, record, false).c_str()));
  }
  for (size_t k = 0; k < record.kept.size(); ++k) {
    if (!found.back[k]) continue;
    AddLine(text, FormatText(Text(kTextEarlierFileBack).c_str(), JoinPath(keyFolder, record.kept[k].target).c_str()));
  }
  AddLine(text, PlaceLines(keyFolder, found));
  return text;
}

// A commit whose every new file moved in is finished: the folder is synced and the
// earlier files go with the staging folder. Where that cannot be done, the box says
// where each file is, and that the next run finishes it.
Done Finish(const std::string& keyFolder, const Found& found) {
  const CommitRecord& record = found.commit;
  auto notCompleted = [&](const std::string& reason, const Found& now) {
    const std::string then = FormatText(Text(kTextStartAgain).c_str(), FinishLines(keyFolder, now).c_str());
    return Stop(FormatText(
        Text(record.added.size() == 1 ? kTextFinishNotCompletedOne : kTextFinishNotCompleted).c_str(),
        keyFolder.c_str(), reason.c_str(), WhereEachFileIs(keyFolder, now).c_str(), then.c_str()));
  };
  if (FileResult synced = SyncFolder(keyFolder); !synced) return notCompleted(synced.error, found);
  const Removal removal = RemoveFolder(found);
  const std::vector<std::string> stillKept = StillKept(record, found.aside, removal);
  // Earlier files still kept: the step is not finished until they go.
  if (removal.Failed() && !stillKept.empty()) {
    Found now = found;
    for (size_t k = 0; k < record.kept.size(); ++k) {
      now.aside[k] = found.aside[k] && !removal.Removed(record.kept[k].staged);
    }
    return notCompleted(removal.result.error, now);
  }
  return Told(found, stillKept, removal, FinishedText(keyFolder, found));
}

// Where an undo, or a trial's file put back, stopped part-way at `failed`: the box says
// where each file is now, read again, and what the next run does. A staging folder that
// cannot be read again is named with the step that failed and why it cannot be read.
Done UndoStopped(const std::string& keyFolder, const Found& found, const FileResult& failed) {
  const CommitRecord& record = found.commit;
  Found now;
  FileResult read = ReadStaging(keyFolder, found.path, now);
  if (read && now.record != Found::Record::Read) read = FileResult::Failure(now.damage);
  if (!read) {
    const std::string head =
        record.IsTrial()
            ? FormatText(Text(kTextTrialNotPutBackUnread).c_str(), keyFolder.c_str(), failed.error.c_str())
            : CommitText(kTextUndoNotCompletedUnread, kTextUndoNotCompletedOneUnread, keyFolder, record, failed.error);
    return Stop(head + "\n" + FormatText(Text(kTextNotReadAgain).c_str(), found.path.c_str(), read.error.c_str()) +
                "\n" + Text(kTextLookAgain));
  }
  const std::string then = UndoPlan(keyFolder, now);
  // No keys were made by a trial: the box is about the one file it moved.
  if (record.IsTrial()) {
    return Stop(FormatText(Text(kTextTrialNotPutBack).c_str(), keyFolder.c_str(), failed.error.c_str(),
                           WhereEachFileIs(keyFolder, now).c_str(), then.c_str()));
  }
  return Stop(CommitText(kTextUndoNotCompleted, kTextUndoNotCompletedOne, keyFolder, record, failed.error,
                         WhereEachFileIs(keyFolder, now)) +
              "\n" + then);
}

// A commit undone, or a trial's file put back, and then the staging folder removed.
Done Undo(const std::string& keyFolder, const Found& found) {
  const CommitRecord& record = found.commit;
  int moves = 0;
  if (FileResult done = MoveBack(keyFolder, found.path, record, &moves); !done) {
    return UndoStopped(keyFolder, found, done);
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
  // Every earlier file is back by now: none is kept in the folder.
  return Told(found, {}, RemoveFolder(found), std::move(text));
}

// Step three: the outcome carried out, and told.
Done CarryOut(const std::string& keyFolder, const Found& found, Outcome outcome) {
  const std::string& staging = found.path;
  switch (outcome) {
    case Outcome::Pass:
      return {};
    case Outcome::RemoveUnmarked:
      // Such a folder is the user's unless it holds nothing (but part of a mark): it goes
      // only while it is empty, and staying loses nothing. Its removal is tried without a
      // word, since the one of a folder of the user's that holds anything fails as well.
      (void)RemoveUnmarkedFolder(staging);
      return {};
    case Outcome::RemoveLeftovers: {
      // Where that fails, the box names the folder, and the next run tries again.
      const Removal removal = RemoveStaging(staging);
      return removal.Failed() ? Done{false, NotRemovedText(staging, {}, removal)} : Done{};
    }
    case Outcome::RecordMissing:
      return Stop(FormatText(Text(kTextRecordMissing).c_str(), staging.c_str()) + "\n" +
                  WhatTheFolderHolds(keyFolder, staging, true));
    case Outcome::RecordDamaged:
      return Stop(FormatText(Text(kTextRecoveryFailed).c_str(), keyFolder.c_str(), found.damage.c_str(),
                             staging.c_str()) +
                  "\n" + WhatTheFolderHolds(keyFolder, staging, false));
    case Outcome::Neither:
    case Outcome::TakingBack: {
      const long gone = found.CountWhere(IsGoneOrNoFile);
      const unsigned head = outcome == Outcome::TakingBack    ? kTextTakingBack
                            : found.commit.added.size() == 1 ? kTextNeitherFinishedOne
                            : gone == 1                      ? kTextNeitherFinished
                                                             : kTextNeitherFinishedSome;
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
