#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/helpers/key_folder_look.h"
#include "app/helpers/key_folder_record.h"
#include "app/helpers/key_folder_staging.h"
#include "app/helpers/run_helpers.h"
#include "platform/resources/string_table.h"

using namespace key_folder_record;

namespace {

namespace fs = std::filesystem;

enum : unsigned {
  kTextRolledBack = 442,
  kTextFinished = 443,
  kTextRecoveryFailed = 444,
  kTextNotSearched = 468,
  kTextPlaceTaken = 515,
  kTextRecordDamaged = 520,
  kTextTrialPutBack = 531,
  kTextStagingStays = 534,
  kTextTrialNotPutBack = 535,
  kTextNewFileHeld = 538,
  kTextNotTheRunsFile = 539,
  kTextFinishedOne = 543,
  kTextRolledBackOne = 544,
  kTextMoveThatFile = 546,
  kTextMoveThoseFiles = 547,
  kTextWillRemove = 548,
  kTextWillPutBack = 549,
  kTextCannotBeTold = 550,
  kTextNotAFileThere = 551,
  kTextNewFileInPlace = 552,
  kTextNewFileStaged = 553,
  kTextNewFileGone = 554,
  kTextEarlierFileKept = 555,
  kTextUsersFileStays = 556,
  kTextUntoldFileStays = 557,
  kTextNeitherFinished = 558,
  kTextNeitherFinishedOne = 559,
  kTextTakeBackEarlierFiles = 560,
  kTextNoEarlierFiles = 561,
  kTextRecordMissing = 562,
  kTextTakeBackEarlierFile = 563,
};

std::string Text(unsigned id) { return LoadResString(id); }

void AddLine(std::string& text, const std::string& line) {
  if (!text.empty()) text += "\n";
  text += line;
}

// The names of the files a commit replaced or made, for the user, each once.
std::vector<std::string> TargetNames(const CommitRecord& record) {
  std::vector<std::string> names;
  for (const std::vector<Move>* moves : {&record.added, &record.kept}) {
    for (const Move& m : *moves) {
      if (std::find(names.begin(), names.end(), m.target) == names.end()) names.push_back(m.target);
    }
  }
  return names;
}

// A box about a commit of one file or of several: the text that speaks of that many,
// the first conversion the key folder, the second the names.
std::string CommitText(unsigned several, unsigned one, const std::string& keyFolder, const CommitRecord& record) {
  const std::vector<std::string> names = TargetNames(record);
  std::string listed;
  for (const std::string& name : names) listed += (listed.empty() ? "" : ", ") + name;
  return FormatText(Text(names.size() == 1 ? one : several).c_str(), keyFolder.c_str(), listed.c_str());
}

bool IsThere(const std::string& path) { return Lookup(path) == 0; }

// Where each file of a commit is now, a line each: every new file, then every earlier
// file that stands aside in the staging folder.
std::string WhereEachFileIs(const std::string& keyFolder, const std::string& staging, const CommitRecord& record,
                            const std::vector<Where>& where) {
  std::string lines;
  for (size_t i = 0; i < record.added.size(); ++i) {
    const Move& m = record.added[i];
    const std::string target = JoinPath(keyFolder, m.target);
    switch (where[i]) {
      case Where::Staged:
        AddLine(lines, FormatText(Text(kTextNewFileStaged).c_str(), JoinPath(staging, m.staged).c_str()));
        break;
      case Where::InPlace:
        AddLine(lines, FormatText(Text(kTextNewFileInPlace).c_str(), target.c_str()));
        break;
      case Where::OtherFile:
        // Only a record with the new file's bytes tells that a file is not it.
        AddLine(lines, FormatText(Text(m.digest.empty() ? kTextCannotBeTold : kTextNotTheRunsFile).c_str(),
                                  target.c_str()));
        break;
      case Where::NotAFile:
        AddLine(lines, FormatText(Text(kTextNotAFileThere).c_str(), target.c_str()));
        break;
      case Where::Absent:
        AddLine(lines, FormatText(Text(kTextNewFileGone).c_str(), target.c_str()));
        break;
    }
  }
  for (const Move& m : record.kept) {
    const std::string aside = JoinPath(staging, m.staged);
    if (IsThere(aside)) {
      AddLine(lines,
              FormatText(Text(kTextEarlierFileKept).c_str(), JoinPath(keyFolder, m.target).c_str(), aside.c_str()));
    }
  }
  return lines;
}

// What the recovery of a commit that is to be undone does once the files held in the
// places of its new files (and, `takenPlacesFreed`, in the places of its earlier files)
// are moved away, a line each, as MoveBack and the removal of the staging folder do it:
// each new file of the run goes, and each earlier file goes back where its place is free
// then.
std::string WhatTheNextRunDoes(const std::string& keyFolder, const std::string& staging, const CommitRecord& record,
                               const std::vector<Where>& where, bool wholeFolderGoes, bool takenPlacesFreed = false) {
  std::string lines;
  for (size_t i = 0; i < record.added.size(); ++i) {
    const Move& m = record.added[i];
    if (where[i] == Where::InPlace) {
      AddLine(lines, FormatText(Text(kTextWillRemove).c_str(), JoinPath(keyFolder, m.target).c_str()));
    } else if (where[i] == Where::Staged && (wholeFolderGoes || IsStagedNewFile(staging, m))) {
      AddLine(lines, FormatText(Text(kTextWillRemove).c_str(), JoinPath(staging, m.staged).c_str()));
    }
  }
  for (const Move& m : record.kept) {
    const std::string aside = JoinPath(staging, m.staged);
    if (!IsThere(aside)) continue;
    const std::string target = JoinPath(keyFolder, m.target);
    bool freed = takenPlacesFreed || Lookup(target) == ENOENT;
    for (size_t i = 0; i < record.added.size(); ++i) {
      if (record.added[i].target == m.target && (where[i] == Where::InPlace || IsHeld(where[i]))) freed = true;
    }
    AddLine(lines, freed ? FormatText(Text(kTextWillPutBack).c_str(), target.c_str())
                         : FormatText(Text(kTextPlaceTaken).c_str(), target.c_str(), aside.c_str()));
  }
  return lines;
}

// What the user can do with a staging folder that the recovery cannot put right: take
// back the earlier files they want, then remove it.
std::string TakeBackText(const std::string& keyFolder, const std::string& staging, long earlierFiles) {
  if (earlierFiles == 0) return FormatText(Text(kTextNoEarlierFiles).c_str(), staging.c_str());
  return FormatText(Text(earlierFiles == 1 ? kTextTakeBackEarlierFile : kTextTakeBackEarlierFiles).c_str(),
                    keyFolder.c_str(), staging.c_str());
}

bool IsKeptName(const std::string& name) {
  const std::string suffix = kKeptSuffix;
  return name.size() > suffix.size() && name.ends_with(suffix);
}

// What a staging folder whose record is missing or damaged holds, a line for each of its
// files (the earlier files by the name they are kept under, the others as new files of
// that run), and what the user can do with it. Its own files (the mark, the record)
// and the temporary files of writes, all named with a leading dot, are left out.
std::string WhatTheFolderHolds(const std::string& keyFolder, const std::string& staging) {
  std::vector<std::string> names;
  (void)ListFolder(staging, names);
  std::string lines;
  long earlier = 0;
  for (const std::string& name : names) {
    struct stat st {};
    const std::string path = JoinPath(staging, name);
    if (name.starts_with(".") || Lookup(path, st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (IsKeptName(name)) {
      ++earlier;
      const std::string target = JoinPath(keyFolder, name.substr(0, name.size() - std::strlen(kKeptSuffix)));
      AddLine(lines, FormatText(Text(kTextEarlierFileKept).c_str(), target.c_str(), path.c_str()));
    } else {
      AddLine(lines, FormatText(Text(kTextNewFileStaged).c_str(), path.c_str()));
    }
  }
  AddLine(lines, TakeBackText(keyFolder, staging, earlier));
  return lines;
}

// Whether `folder` holds, but for `skip`, nothing but new files (regular files not named
// as kept ones) and, `withFolders`, folders of new files: what a run writes into its
// staging folder before its record (new files, the temporary files of their writes, a
// certificate's folder made whole there). Files moved aside from the key folder (named
// ".kept") come only under a record: where one stands, the record went later, and
// nothing in the folder may go unread. Anything gone since the listing is no matter.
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
    if (IsKeptName(name)) return FileResult::Success();
    if (S_ISREG(st.st_mode)) continue;
    if (!withFolders || !S_ISDIR(st.st_mode)) return FileResult::Success();
    if (FileResult inner = HoldsOnlyNewFiles(path, {}, false, only); !inner || !only) return inner;
  }
  only = true;
  return FileResult::Success();
}

}  // namespace

KeyFolderRecovery RecoverKeyFolder(const std::string& keyFolder) {
  KeyFolderRecovery result;
  const char* folder = keyFolder.c_str();
  auto stop = [&](std::string message) {
    result.ok = false;
    if (!result.message.empty()) result.message += "\n\n";
    result.message += message;
    result.lock = FolderLock();
    return std::move(result);
  };
  result.lock = FolderLock(keyFolder);
  if (!result.lock.Held()) return stop(result.lock.Error());

  std::vector<std::string> stagings;
  // The listing is a read of the folder, and a step of the file seam.
  std::error_code error(file_seam::Check(FileStep::Read, keyFolder), std::generic_category());
  for (fs::directory_iterator it = error ? fs::directory_iterator() : fs::directory_iterator(keyFolder, error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code typeError;
    const fs::file_type type = it->symlink_status(typeError).type();
    if (typeError == std::errc::no_such_file_or_directory) continue;  // gone since it was listed
    if (typeError) {
      error = typeError;
      break;
    }
    // Only our own staging folders are recovery's: a link of that name, and every other
    // entry of the folder, whatever its name, is the user's.
    if (IsStagingName(name) && type == fs::file_type::directory) stagings.push_back(it->path().string());
  }
  if (error) return stop(FormatText(Text(kTextNotSearched).c_str(), folder, SystemErrorText(error.value()).c_str()));
  std::sort(stagings.begin(), stagings.end());
  auto tell = [&](const std::string& text) {
    if (!result.message.empty()) result.message += "\n\n";
    result.message += text;
  };
  for (const std::string& staging : stagings) {
    auto failed = [&](const std::string& reason) {
      return stop(FormatText(Text(kTextRecoveryFailed).c_str(), folder, reason.c_str(), staging.c_str()));
    };
    // A record that cannot be read as one: what the folder holds, and what the user can
    // do with it, follow the reason.
    auto damaged = [&](const std::string& reason) {
      return stop(FormatText(Text(kTextRecoveryFailed).c_str(), folder, reason.c_str(), staging.c_str()) + "\n" +
                  WhatTheFolderHolds(keyFolder, staging));
    };
    bool marked = false;
    if (FileResult mark = ReadMark(staging, &marked); !mark) return failed(mark.error);
    // A folder of that shape holding a commit record is put right whatever its mark: a
    // record is what a run of ours writes before its first move, and the keys it moved
    // aside must not stay hidden there.
    const std::string recordPath = JoinPath(staging, kRecordName);
    struct stat st {};
    if (int err = Lookup(recordPath, st); err == ENOENT) {
      // No commit started, or its record went since. A folder of ours goes when it holds
      // only what a run makes before its record; any other only when it holds nothing
      // else than its mark or part of one.
      if (!marked) {
        (void)RemoveMark(staging);
        (void)::rmdir(staging.c_str());
        continue;
      }
      bool onlyNewFiles = false;
      if (FileResult looked = HoldsOnlyNewFiles(staging, NameIn(staging), true, onlyNewFiles); !looked) {
        return failed(looked.error);
      }
      if (!onlyNewFiles) {
        return stop(FormatText(Text(kTextRecordMissing).c_str(), staging.c_str()) + "\n" +
                    WhatTheFolderHolds(keyFolder, staging));
      }
      RemoveStaging(staging);
      continue;
    } else if (err != 0) {
      return failed(CannotLookAt(recordPath, err).error);
    } else if (!marked && !S_ISREG(st.st_mode)) {
      continue;  // no record: the user's
    }
    FileRead read = ReadWholeFile(recordPath);
    if (!read.ok) return failed(read.error);
    std::optional<CommitRecord> record = ParseRecord(read.bytes);
    if (!record) {
      // In a folder of ours a damaged record stops the run; in any other, a file of that
      // name is the user's.
      if (!marked) continue;
      return damaged(FormatText(Text(kTextRecordDamaged).c_str(), recordPath.c_str()));
    }
    if (FileResult places = CheckPlaces(staging, *record); !places) {
      return places.errorNumber == EBADMSG ? damaged(places.error) : failed(places.error);
    }
    std::vector<Where> where;
    if (FileResult located = FindNewFiles(keyFolder, staging, *record, where); !located) return failed(located.error);
    const bool trial = record->IsTrial();
    // Every new file has left the staging folder: the commit had put each in place, and
    // it is finished, never undone. A file in a new file's place that is not the run's
    // is the user's and stays; only the earlier files aside go. Where a place is empty,
    // or holds what is no file, while earlier files are aside, the commit can be neither
    // finished (that would leave the user without them) nor undone: nothing moves, and
    // the user hears where each file is.
    const bool movedIn = !trial && std::none_of(where.begin(), where.end(), [](Where w) { return w == Where::Staged; });
    const bool held = std::any_of(where.begin(), where.end(), IsHeld);
    long earlier = 0;
    if (movedIn &&
        std::any_of(where.begin(), where.end(), [](Where w) { return w == Where::NotAFile || w == Where::Absent; })) {
      for (const Move& m : record->kept) {
        const std::string aside = JoinPath(staging, m.staged);
        if (int err = Lookup(aside); err != ENOENT) {
          if (err != 0) return failed(CannotLookAt(aside, err).error);
          ++earlier;
        }
      }
    }
    if (earlier > 0) {
      return stop(FormatText(Text(TargetNames(*record).size() == 1 ? kTextNeitherFinishedOne : kTextNeitherFinished)
                                 .c_str(),
                             folder, WhereEachFileIs(keyFolder, staging, *record, where).c_str(),
                             TakeBackText(keyFolder, staging, earlier).c_str()));
    }
    // Before every new file was in place, the commit is undone; a file in the place of a
    // new one that is not the run's may be the user's: nothing more moves, and nothing
    // goes, until the user has moved it away. The box says what the run after does then.
    const bool wholeFolderGoes = marked && record->format == RecordFormat::Digests;
    if (!movedIn && held) {
      const long heldCount = std::count_if(where.begin(), where.end(), IsHeld);
      const std::string then =
          FormatText(Text(heldCount == 1 ? kTextMoveThatFile : kTextMoveThoseFiles).c_str(),
                     WhatTheNextRunDoes(keyFolder, staging, *record, where, wholeFolderGoes).c_str());
      // A commit of one file has it in place once it left the staging folder: the box
      // is always about several.
      return stop(FormatText(Text(kTextNewFileHeld).c_str(), folder,
                             WhereEachFileIs(keyFolder, staging, *record, where).c_str(), then.c_str()));
    }
    int moves = 0;
    FileResult done = movedIn ? SyncFolder(keyFolder) : MoveBack(keyFolder, staging, *record, &moves);
    if (!done) {
      // No keys were made by a trial: what stays aside is a file it moved. Earlier files
      // whose places something else took stay aside; what took them may be the user's,
      // and once it is moved away the next run puts them back.
      const std::string stopped =
          FormatText(Text(trial ? kTextTrialNotPutBack : kTextRecoveryFailed).c_str(), folder, done.error.c_str(),
                     staging.c_str());
      std::vector<Where> now;
      long taken = 0;
      if (done.errorNumber == EEXIST && FindNewFiles(keyFolder, staging, *record, now) &&
          std::none_of(now.begin(), now.end(), IsHeld)) {
        taken = std::count_if(record->kept.begin(), record->kept.end(), [&](const Move& m) {
          return IsThere(JoinPath(staging, m.staged)) && IsThere(JoinPath(keyFolder, m.target));
        });
      }
      if (taken == 0) return stop(stopped);
      return stop(stopped + "\n" +
                  FormatText(Text(taken == 1 ? kTextMoveThatFile : kTextMoveThoseFiles).c_str(),
                             WhatTheNextRunDoes(keyFolder, staging, *record, now, wholeFolderGoes, true).c_str()));
    }
    // A folder of ours of this version goes whole; of any other, only what the record
    // names and the mark.
    bool gone = true;
    if (wholeFolderGoes) RemoveStaging(staging);
    else gone = RemoveRecordedFiles(staging, *record);
    // The user hears of what was done in the folder: a run ended before it had moved
    // anything left the folder as it was.
    if (movedIn) {
      std::string text = CommitText(kTextFinished, kTextFinishedOne, keyFolder, *record);
      // Each new file's place that holds anything but the run's file, as it stays.
      for (size_t i = 0; i < record->added.size(); ++i) {
        const std::string target = JoinPath(keyFolder, record->added[i].target);
        unsigned line = 0;
        if (where[i] == Where::OtherFile) {
          line = record->added[i].digest.empty() ? kTextUntoldFileStays : kTextUsersFileStays;
        } else if (where[i] == Where::NotAFile) {
          line = kTextNotAFileThere;
        } else if (where[i] == Where::Absent) {
          line = kTextNewFileGone;
        }
        if (line) AddLine(text, FormatText(Text(line).c_str(), target.c_str()));
      }
      tell(text);
    } else if (moves > 0 && trial) {
      tell(FormatText(Text(kTextTrialPutBack).c_str(), folder));
    } else if (moves > 0) {
      tell(CommitText(kTextRolledBack, kTextRolledBackOne, keyFolder, *record));
    }
    if (!gone) tell(FormatText(Text(kTextStagingStays).c_str(), staging.c_str()));
  }
  return result;
}
