#include "app/helpers/key_folder_recovery_boxes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "app/helpers/key_folder_look.h"
#include "platform/resources/string_table.h"

namespace key_folder_recovery {

using namespace key_folder_record;

std::string Text(unsigned id) { return LoadResString(id); }

void AddLine(std::string& text, const std::string& line) {
  if (line.empty()) return;
  if (!text.empty()) text += "\n";
  text += line;
}


// The names of the commit's new files, and of the files it removed (earlier files under
// names it makes no new file of), each once.
std::string NamesOf(const std::vector<Move>& moves, const CommitRecord& record, bool removedOnly) {
  std::vector<std::string> names;
  for (const Move& m : moves) {
    const bool made = std::any_of(record.added.begin(), record.added.end(),
                                  [&](const Move& a) { return a.target == m.target; });
    if (removedOnly && made) continue;
    if (std::find(names.begin(), names.end(), m.target) == names.end()) names.push_back(m.target);
  }
  std::string listed;
  for (const std::string& name : names) listed += (listed.empty() ? "" : ", ") + name;
  return listed;
}

// A box about a commit of one new file or of several, its first conversion the key
// folder and any after it `more`.
std::string CommitText(unsigned several, unsigned one, const std::string& keyFolder, const CommitRecord& record,
                       const std::string& more, const std::string& last) {
  return FormatText(Text(record.added.size() == 1 ? one : several).c_str(), keyFolder.c_str(), more.c_str(),
                    last.c_str());
}

// Where each file of a commit is now, a line each: every new file the run made, then
// every earlier file that stands aside in the staging folder, or back in its place.
std::string WhereEachFileIs(const std::string& keyFolder, const Found& found) {
  std::string lines;
  const CommitRecord& record = found.commit;
  for (size_t i = 0; i < record.added.size(); ++i) {
    const Move& m = record.added[i];
    const std::string target = JoinPath(keyFolder, m.target);
    if (!m.made) continue;
    switch (found.where[i]) {
      case Where::Staged:
        AddLine(lines, FormatText(Text(kTextNewFileStaged).c_str(), JoinPath(found.path, m.staged).c_str()));
        break;
      case Where::InPlace:
        AddLine(lines, FormatText(Text(kTextNewFileInPlace).c_str(), target.c_str()));
        break;
      case Where::OtherFile:
      case Where::EarlierBack:
        // The earlier file back is told below. Only a record with the new file's bytes
        // tells that a file is not it.
        if (found.IsBack(m.target)) break;
        AddLine(lines, FormatText(Text(m.digest.empty() && found.where[i] == Where::OtherFile ? kTextCannotBeTold
                                                                                             : kTextNotTheRunsFile)
                                      .c_str(),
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
  for (size_t k = 0; k < record.kept.size(); ++k) {
    const Move& m = record.kept[k];
    // A copy of it may stand in its place while it is kept aside as well.
    if (found.back[k]) {
      AddLine(lines, FormatText(Text(kTextEarlierFileBack).c_str(), JoinPath(keyFolder, m.target).c_str()));
    }
    if (found.aside[k]) {
      AddLine(lines, FormatText(Text(kTextEarlierFileKept).c_str(), JoinPath(keyFolder, m.target).c_str(),
                                JoinPath(found.path, m.staged).c_str()));
    }
  }
  return lines;
}

// After a finished commit, each new file's place that holds anything but the run's file
// or its earlier file back, as it stays.
std::string PlaceLines(const std::string& keyFolder, const Found& found) {
  const CommitRecord& record = found.commit;
  std::string lines;
  for (size_t i = 0; i < record.added.size(); ++i) {
    const Move& m = record.added[i];
    unsigned line = 0;
    switch (found.where[i]) {
      case Where::OtherFile:
      case Where::EarlierBack:
        if (!found.IsBack(m.target)) line = m.digest.empty() ? kTextUntoldFileStays : kTextUsersFileStays;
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
    if (line) AddLine(lines, FormatText(Text(line).c_str(), JoinPath(keyFolder, m.target).c_str()));
  }
  return lines;
}

namespace {

// Which places the user is asked to move things out of before the next run: those of
// the new files that hold what may be theirs, and those of the earlier files aside.
struct MovedAway {
  bool held = false;
  bool taken = false;
};

// Whether the next run finds the place of the earlier file `k` free to put it back: empty
// by then, or holding a new file of the run's that it takes out first.
bool PlaceFree(const std::string& keyFolder, const Found& found, size_t k, MovedAway away) {
  const std::string& target = found.commit.kept[k].target;
  if (away.taken) return true;
  for (size_t i = 0; i < found.commit.added.size(); ++i) {
    if (found.commit.added[i].target != target) continue;
    if (found.where[i] == Where::InPlace || (away.held && IsHeld(found.where[i]))) return true;
  }
  return Lookup(JoinPath(keyFolder, target)) == ENOENT;
}

long TakenPlaces(const std::string& keyFolder, const Found& found, MovedAway away) {
  long taken = 0;
  for (size_t k = 0; k < found.commit.kept.size(); ++k) taken += found.aside[k] && !PlaceFree(keyFolder, found, k, away);
  return taken;
}

// What the next run does with a commit it undoes, a line each, in its order: it takes
// each new file in place back into the staging folder, puts each earlier file back into
// its place where that is free, and then removes the staging folder with the new files.
// Where the place of an earlier file is taken, that file stays aside and the run stops
// there, before any removal; the lines then go on with what the run after it does once
// the user has moved what took it away. `found` is the folder as it is now, `away` what
// the user has moved out of it before the next run.
std::string UndoLines(const std::string& keyFolder, const Found& found, MovedAway away,
                      std::vector<bool> runsOwn = {}) {
  const CommitRecord& record = found.commit;
  // Which new files in the staging folder are the run's, and go with it: in a folder of
  // ours, all of them; in any other, those the record knows by their bytes.
  if (runsOwn.empty()) {
    for (size_t i = 0; i < record.added.size(); ++i) {
      runsOwn.push_back(found.where[i] == Where::Staged &&
                        (found.WholeFolderGoes() || IsStagedNewFile(found.path, record.added[i])));
    }
  }
  const bool stops = TakenPlaces(keyFolder, found, away) > 0;
  std::string lines;
  for (size_t i = record.added.size(); i-- > 0;) {
    if (found.where[i] != Where::InPlace) continue;
    const std::string target = JoinPath(keyFolder, record.added[i].target);
    AddLine(lines, stops ? FormatText(Text(kTextWillMoveBack).c_str(), target.c_str(), found.path.c_str())
                         : FormatText(Text(kTextWillRemove).c_str(), target.c_str()));
  }
  Found after = found;  // the folder once that run has stopped
  for (size_t k = record.kept.size(); k-- > 0;) {
    if (!found.aside[k]) continue;
    const std::string target = JoinPath(keyFolder, record.kept[k].target);
    after.aside[k] = !PlaceFree(keyFolder, found, k, away);
    AddLine(lines, after.aside[k] ? FormatText(Text(kTextPlaceTaken).c_str(), target.c_str(),
                                               JoinPath(found.path, record.kept[k].staged).c_str())
                                  : FormatText(Text(kTextWillPutBack).c_str(), target.c_str()));
  }
  if (!stops) {
    for (size_t i = 0; i < record.added.size(); ++i) {
      const Move& m = record.added[i];
      if (found.where[i] != Where::Staged || !runsOwn[i]) continue;
      AddLine(lines, FormatText(Text(kTextWillRemove).c_str(), JoinPath(found.path, m.staged).c_str()));
    }
    return lines;
  }
  // The run after: every new file of the run's is in the staging folder by then (those
  // moved back are the run's by their bytes), and the places still taken are freed.
  for (size_t i = 0; i < record.added.size(); ++i) {
    if (found.where[i] != Where::InPlace) continue;
    after.where[i] = Where::Staged;
    runsOwn[i] = true;
  }
  const std::string then = UndoLines(keyFolder, after, MovedAway{true, true}, runsOwn);
  AddLine(lines, FormatText(Text(TakenPlaces(keyFolder, found, away) == 1 ? kTextStopsThereThatFile
                                                                          : kTextStopsThereThoseFiles)
                                .c_str(),
                            then.c_str()));
  return lines;
}

}  // namespace

// What the next run does with a commit it undoes, headed by what the user does first:
// move away what may be theirs in the places of the new files; or, where all that run
// could do is stop at the places of earlier files that are taken, what is in those.
std::string UndoPlan(const std::string& keyFolder, const Found& found) {
  auto moveAway = [&](long count, MovedAway away) {
    return FormatText(Text(count == 1 ? kTextMoveThatFile : kTextMoveThoseFiles).c_str(),
                      UndoLines(keyFolder, found, away).c_str());
  };
  if (const long held = found.CountWhere(IsHeld); held > 0) return moveAway(held, MovedAway{true, false});
  bool somethingToDo = std::any_of(found.where.begin(), found.where.end(), [](Where w) { return w == Where::InPlace; });
  for (size_t k = 0; k < found.commit.kept.size(); ++k) {
    somethingToDo = somethingToDo || (found.aside[k] && PlaceFree(keyFolder, found, k, {}));
  }
  if (const long taken = TakenPlaces(keyFolder, found, {}); taken > 0 && !somethingToDo) {
    return moveAway(taken, MovedAway{false, true});
  }
  std::string lines = UndoLines(keyFolder, found, {});
  // Nothing of the run's to move back or remove, and nothing to put back: the folder
  // alone goes.
  if (lines.empty()) lines = FormatText(Text(kTextWillRemoveFolder).c_str(), found.path.c_str());
  return FormatText(Text(kTextStartAgain).c_str(), lines.c_str());
}

// What the next run does with a commit it finishes: each earlier file aside goes, and
// with it the staging folder; where none is aside, the folder alone.
std::string FinishLines(const std::string& keyFolder, const Found& found) {
  std::string lines;
  for (size_t k = 0; k < found.commit.kept.size(); ++k) {
    if (!found.aside[k]) continue;
    const Move& m = found.commit.kept[k];
    AddLine(lines, FormatText(Text(kTextWillRemoveEarlier).c_str(), JoinPath(keyFolder, m.target).c_str(),
                              JoinPath(found.path, m.staged).c_str()));
  }
  if (lines.empty()) lines = FormatText(Text(kTextWillRemoveFolder).c_str(), found.path.c_str());
  return lines;
}

// What the user can do with a staging folder that the recovery cannot put right: take
// back the earlier files they want, then remove it.
std::string TakeBackText(const std::string& keyFolder, const std::string& staging, long earlierFiles) {
  if (earlierFiles == 0) return FormatText(Text(kTextNoEarlierFiles).c_str(), staging.c_str());
  return FormatText(Text(earlierFiles == 1 ? kTextTakeBackEarlierFile : kTextTakeBackEarlierFiles).c_str(),
                    keyFolder.c_str(), staging.c_str());
}

// What a staging folder whose record is missing or damaged holds, a line for each of its
// entries but its mark and record (the earlier files by the name they are kept under,
// what a run writes before its record, its one certificate folder included, as new files
// of that run, anything else as not the program's), and what the user can do with it.
std::string WhatTheFolderHolds(const std::string& keyFolder, const std::string& staging, bool sayWhenEmpty) {
  std::vector<std::string> names;
  (void)ListFolder(staging, names);
  std::string lines;
  long earlier = 0;
  bool certificateFolder = false;
  for (const std::string& name : names) {
    if (name == NameIn(staging) || name == kRecordName) continue;
    const std::string path = JoinPath(staging, name);
    Entry entry = Entry::Other;
    if (!JudgeEntry(staging, name, certificateFolder, entry) || entry == Entry::Gone) continue;
    if (entry == Entry::Earlier) {
      ++earlier;
      const std::string target = JoinPath(keyFolder, name.substr(0, name.size() - std::strlen(kKeptSuffix)));
      AddLine(lines, FormatText(Text(kTextEarlierFileKept).c_str(), target.c_str(), path.c_str()));
    } else if (entry == Entry::New || entry == Entry::CertificateFolder) {
      // The writer's temporary files are no file of the run's to speak of.
      if (!name.starts_with(".")) AddLine(lines, FormatText(Text(kTextNewFileStaged).c_str(), path.c_str()));
    } else {
      AddLine(lines, FormatText(Text(kTextNotARunsFile).c_str(), path.c_str()));
    }
  }
  if (lines.empty() && sayWhenEmpty) lines = Text(kTextHoldsNoFile);
  AddLine(lines, TakeBackText(keyFolder, staging, earlier));
  return lines;
}

}  // namespace key_folder_recovery
