// What the key-folder recovery finds in one staging folder, and the words of its boxes
// about it: where each file is, and what the next run does. Only the recovery
// (key_folder_recovery.cpp) and its boxes (key_folder_recovery_boxes.cpp) use it.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "app/helpers/key_folder_record.h"

namespace key_folder_recovery {

using key_folder_record::CommitRecord;
using key_folder_record::Move;
using key_folder_record::RecordFormat;
using key_folder_record::Where;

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
  kTextFinishNotCompleted = 564,
  kTextFinishNotCompletedOne = 565,
  kTextStartAgain = 566,
  kTextWillRemoveEarlier = 567,
  kTextWillRemoveFolder = 568,
  kTextUndoNotCompleted = 569,
  kTextUndoNotCompletedOne = 570,
  kTextStopsThereThatFile = 571,
  kTextStopsThereThoseFiles = 572,
  kTextWillMoveBack = 573,
  kTextNewFilesHeld = 574,
  kTextNeitherFinishedSome = 575,
  kTextHoldsNoFile = 576,
  kTextNotARunsFile = 577,
  kTextRemovedWithStep = 578,
  kTextAlsoAsBefore = 579,
  kTextEarlierFileBack = 585,
  kTextFinishedSomeBack = 586,
  kTextFinishedBack = 587,
  kTextTakingBack = 588,
  kTextNotReadAgain = 589,
  kTextLookAgain = 590,
  kTextUndoNotCompletedUnread = 591,
  kTextUndoNotCompletedOneUnread = 592,
  kTextTrialNotPutBackUnread = 593,
};

// What one staging folder holds.
struct Found {
  std::string path;
  bool marked = false;
  enum class Record { None, NotOurs, Damaged, Read } record = Record::None;
  std::string damage;        // why the record cannot be read, for the user
  bool onlyNewFiles = false;  // without a record: holds only what a run writes before it
  CommitRecord commit;
  std::vector<Where> where;  // each new file of the record
  std::vector<bool> aside;   // each earlier file of the record, still kept in the folder
  std::vector<bool> back;    // each earlier file of the record, standing in its place again

  // A folder of ours of this version goes whole; of any other, only what the record names.
  bool WholeFolderGoes() const { return marked && commit.format == RecordFormat::Digests; }
  bool AnyWhere(bool (*test)(Where)) const { return std::any_of(where.begin(), where.end(), test); }
  long CountWhere(bool (*test)(Where)) const { return std::count_if(where.begin(), where.end(), test); }
  long EarlierAside() const { return std::count(aside.begin(), aside.end(), true); }
  long EarlierBack() const { return std::count(back.begin(), back.end(), true); }
  // Whether the new file under `target` stands in its place.
  bool InPlace(const std::string& target) const {
    for (size_t i = 0; i < commit.added.size(); ++i) {
      if (commit.added[i].target == target && where[i] == Where::InPlace) return true;
    }
    return false;
  }
  // Whether the earlier file under `target` stands in its place again.
  bool IsBack(const std::string& target) const {
    for (size_t k = 0; k < commit.kept.size(); ++k) {
      if (commit.kept[k].target == target && back[k]) return true;
    }
    return false;
  }
};

inline bool IsStaged(Where w) { return w == Where::Staged; }
inline bool IsGoneOrNoFile(Where w) { return w == Where::NotAFile || w == Where::Absent; }

std::string Text(unsigned id);
void AddLine(std::string& text, const std::string& line);

// The names of the commit's new files (`removedOnly`: of the files it removed, earlier
// files under names it makes no new file of), each once, joined by commas.
std::string NamesOf(const std::vector<Move>& moves, const CommitRecord& record, bool removedOnly);
// A box about a commit of one new file or of several, its first conversion the key
// folder and any after it `more` and `last`.
std::string CommitText(unsigned several, unsigned one, const std::string& keyFolder, const CommitRecord& record,
                       const std::string& more = {}, const std::string& last = {});
// Where each file of a commit is now, a line each.
std::string WhereEachFileIs(const std::string& keyFolder, const Found& found);
// After a finished commit, each new file's place that holds anything but the run's file
// or its earlier file back, as it stays; a line each.
std::string PlaceLines(const std::string& keyFolder, const Found& found);
// What the next run does with a commit it undoes, headed by what the user does first.
std::string UndoPlan(const std::string& keyFolder, const Found& found);
// What the next run does with a commit it finishes.
std::string FinishLines(const std::string& keyFolder, const Found& found);
// What the user can do with a staging folder that the recovery cannot put right.
std::string TakeBackText(const std::string& keyFolder, const std::string& staging, long earlierFiles);
// What a staging folder whose record is missing or damaged holds, and what the user can do.
std::string WhatTheFolderHolds(const std::string& keyFolder, const std::string& staging, bool sayWhenEmpty);

}  // namespace key_folder_recovery
