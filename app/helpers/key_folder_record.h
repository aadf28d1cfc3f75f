// The staging folders of key-set commits, shared by the commit (key_folder_staging.cpp)
// and the recovery (key_folder_recovery.cpp): their names and marks, the commit record
// that names every file a commit moves, the moves that put a commit right
// (key_folder_record.cpp), and their removal (key_folder_removal.cpp). Only the commit,
// the recovery and its boxes use it.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/files.h"

namespace key_folder_record {

inline constexpr const char* kStagingPrefix = ".trovax-new-";
inline constexpr const char* kRecordName = ".commit";
inline constexpr const char* kKeptSuffix = ".kept";

// One file of a commit: its name in the key folder and its place in the staging folder
// (a plain name there), and its size and the SHA-256 of its bytes, by which the recovery
// knows it from anything else that may come to stand under its name: a new file from a
// file of the user's, an earlier file put back from one the user changed. A trial makes
// no new file. Records of earlier versions held no digests of the earlier files, and
// none of the new ones either before that (the version before held the new file's
// identity on disk, the one before that nothing): a file under the name can then never
// be told for the one the record names.
struct Move {
  std::string target;
  std::string staged;
  bool made = true;
  long long size = -1;
  std::string digest{};    // empty: the record holds none
  std::string identity{};  // "<device>:<inode>", in a record of the version before
};

// How the record was written: by this version, with digests; or by an earlier one.
enum class RecordFormat { Digests, Identities, NamesOnly };

// The record of a commit: the new files, and the old ones it moves aside.
struct CommitRecord {
  std::vector<Move> added;
  std::vector<Move> kept;
  RecordFormat format = RecordFormat::Digests;

  // A trial moves old files aside and back and makes no new file.
  bool IsTrial() const {
    return std::all_of(added.begin(), added.end(), [](const Move& m) { return !m.made; });
  }
};

// 0 when `path` is there (`st` then says what it is), ENOENT when it is not, another
// error number when lstat cannot tell: only "does not exist" is absence. A look is a
// step of the file seam.
[[nodiscard]] int Lookup(const std::string& path, struct stat& st);
[[nodiscard]] int Lookup(const std::string& path);

// A staging folder of ours by its name: the prefix and mkdtemp's six letters or digits.
[[nodiscard]] bool IsStagingName(const std::string& name);

// A file moved aside into a staging folder: its name in the key folder and ".kept".
[[nodiscard]] bool IsKeptName(const std::string& name);

// What a run writes into its staging folder before its record: the files it stages
// (the key files, random.bin, bank_.iks, a key-card record "<AP>_keycard.info", a key
// card "<user>.dat") and the writer's temporary files of those and of the record. A
// certificate folder made there holds only the certificate files named after it, and
// their temporary files. Nothing else is ever a run's there.
[[nodiscard]] bool IsWrittenBeforeRecord(const std::string& name);
[[nodiscard]] bool IsCertificateFileName(const std::string& name, const std::string& folder);

// What an entry of a marked staging folder without its record is: gone since it was
// listed; an earlier file moved aside (a file of a kept name); what a run writes there
// before its record (a file it stages, or the writer's temporary file of one, or of the
// record); the one certificate folder a run makes there, a folder that holds only
// certificate files named after it (`certificateFolderSeen` says whether an entry before
// was one: a second is no run's); or anything else, which no run writes there.
enum class Entry { Gone, Earlier, New, CertificateFolder, Other };
[[nodiscard]] FileResult JudgeEntry(const std::string& staging, const std::string& name, bool& certificateFolderSeen,
                                    Entry& entry);

// The last component of `path`.
[[nodiscard]] std::string NameIn(const std::string& path);

// The mark of a staging folder of ours: a file named as the folder itself that holds a
// fixed first line and the folder's name, made before anything else goes into it. No
// file of the user's holds that by chance: a folder of that shape that the user made,
// or a staging folder renamed by hand, carries none.
[[nodiscard]] std::string MarkOf(const std::string& staging);

// Marks `staging` as ours. The mark is written and synced as a file without a name, and
// linked in once whole, so a run ended at any moment (the power cut included) leaves a
// whole mark or none (and the folder empty, which goes as such). Only where the file
// system has no such files is it written under its name: a run ended in the moment of
// that write leaves part of a mark, which marks nothing (RemoveMark). 0, or the
// error number.
[[nodiscard]] int MakeMark(const std::string& staging);

// Whether `staging` carries the mark of ours; a failure when its mark cannot be looked at
// or read.
[[nodiscard]] FileResult ReadMark(const std::string& staging, bool* marked);

// Removes the file of `staging`'s mark where it holds the mark or the first part of one:
// nothing, as earlier versions made marks, or as a power cut could leave one linked in
// before its bytes reached the disk. None of that is the user's. 0 when no such file is
// there any more (or none was), or the error number of the look, the read or the removal.
[[nodiscard]] int RemoveMark(const std::string& staging);

// A name that stays in its folder: no separator, no "." or "..", no control characters.
[[nodiscard]] bool IsPlainName(const std::string& name);

// Every name and place is checked to be a plain name, so a record cannot reach out of
// its two folders.
[[nodiscard]] std::optional<CommitRecord> ParseRecord(const std::string& text);

// Refuses a record one of whose places in `staging` holds anything but a regular file:
// a link there would move what it names, a folder what it holds. The failure names
// the record as damaged (error number EBADMSG, as a record that cannot be parsed).
[[nodiscard]] FileResult CheckPlaces(const std::string& staging, const CommitRecord& record);

// Where a new file of a commit is: still in the staging folder; in its place in the key
// folder, the very file the run made by its bytes; its place holding another file (of
// other bytes, or any file under a record that holds no bytes to know the new one by);
// its place holding the earlier file of that name, no longer kept aside (an undo cut
// short put it back there, or the user did: nothing of the run's is there to undo), known
// by its bytes where the record holds them, and under a record that holds none by its
// being no longer aside; its place holding what is no file; or nowhere. A trial made no new file:
// what stands under the name is the trial's own old file put back, or the user's, and
// counts as nowhere.
enum class Where { Staged, InPlace, OtherFile, EarlierBack, NotAFile, Absent };

// Whether a new file's place holds something that is not the run's file.
[[nodiscard]] inline bool IsHeld(Where where) { return where == Where::OtherFile || where == Where::NotAFile; }

// Whether the place in `keyFolder` of the earlier file `k`, no longer kept aside, holds
// it again: a file of its bytes; under a record that holds none of them, any file.
[[nodiscard]] FileResult IsEarlierFileBack(const std::string& keyFolder, const Move& k, bool& back);

// Where each new file of `record` is, in the record's order.
[[nodiscard]] FileResult FindNewFiles(const std::string& keyFolder, const std::string& staging,
                                      const CommitRecord& record, std::vector<Where>& where);

// Whether the new file `m`, still at its place in `staging`, is the one the run made:
// by its bytes; in a record of the version before, by its identity on disk; in one of
// the version before that, by its name alone.
[[nodiscard]] bool IsStagedNewFile(const std::string& staging, const Move& m);

// Each of `held` named as what is not the run's file; one line each.
[[nodiscard]] std::string HeldText(const std::vector<std::string>& held);

// Writes the record into `staging`. Nothing moves before the record is on disk.
[[nodiscard]] FileResult WriteRecord(const std::string& staging, const CommitRecord& record);

// Moves a commit's files back, judging each by where it is: a new file that has left the
// staging folder goes back there, then every old file still aside returns to the key
// folder, each in reverse order and only into an empty place. Where the place of a new
// file holds anything but that file, nothing moves, and the failure names it. A place of an old file that something else took keeps it,
// and the old file stays aside: the failure names both once everything else is back.
// Stops at the first move that fails otherwise. `moves` counts the files it moved.
[[nodiscard]] FileResult MoveBack(const std::string& keyFolder, const std::string& staging,
                                  const CommitRecord& record, int* moves = nullptr);

// Removes `path`, a file or an empty folder: a step of the file seam (a removal). 0, or
// the error number; ENOENT is none: it is gone.
[[nodiscard]] int RemoveStep(const std::string& path, bool folder);

// How the removal of a staging folder ended: whether the folder went; where a removal
// or a listing failed, the reason (naming what could not be removed or listed), and
// whether new files of the run may still be in the folder; and the entries of the folder
// it removed before that, by their names there, in their order.
struct Removal {
  bool gone = false;
  FileResult result;  // ok where every step it took went through
  bool newFilesLeft = true;
  std::vector<std::string> removed;

  [[nodiscard]] bool Failed() const { return !result.ok; }

  [[nodiscard]] bool Removed(const std::string& name) const {
    return std::find(removed.begin(), removed.end(), name) != removed.end();
  }
};

// Removes a staging folder of ours and all it holds, in an order that a kill at any step
// leaves right: what was moved aside first (the record still names it, and the next run
// finishes or undoes the commit again), then the record, then what a run writes before
// its record (the new files, their temporary files, a folder of new files), then the
// mark, then the folder. A kill after the record leaves a marked folder that holds only
// what a run writes before its record, or an empty one: the next run removes it without
// a word. The folder is listed first, a step of its own: a listing that fails (but for
// the folder being gone) removes nothing. Stops at the first removal that fails,
// leaving the same states.
[[nodiscard]] Removal RemoveStaging(const std::string& staging);

// In a staging folder that lost its mark, or one of an earlier version, only what the
// record names is the run's: the record, each new file (by its bytes, where the record
// holds them), each old file it moved aside, and the mark or part of one. They go in the
// order of RemoveStaging. Whatever else the folder holds is the user's, and keeps the
// folder (gone false, and no failure).
[[nodiscard]] Removal RemoveRecordedFiles(const std::string& staging, const CommitRecord& record);

// A staging folder without the mark of ours and without a record goes only where it
// holds at most part of a mark: that part goes, then the folder while it is empty. One
// that holds anything else is the user's, and stays (gone false, and no failure).
[[nodiscard]] Removal RemoveUnmarkedFolder(const std::string& staging);

// The names in the key folder of the earlier files of `record` that are still kept in
// the staging folder after `removal`: those that were aside before it (`aside`, one for
// each earlier file of the record; all of them where it is empty) and that it did not
// remove.
[[nodiscard]] std::vector<std::string> StillKept(const CommitRecord& record, const std::vector<bool>& aside,
                                                 const Removal& removal);

// The line that tells a removal of `staging` that failed (`removal`): the reason, the
// earlier files it still keeps (`stillKept`, by their names in the key folder), and that
// the next run on the folder removes them with the folder. Where no next run will
// (`nextRunRemoves` false: a folder without the mark of ours whose record went), it says
// that the folder holds nothing of what the key folder held, for the user to remove.
[[nodiscard]] std::string NotRemovedText(const std::string& staging, const std::vector<std::string>& stillKept,
                                         const Removal& removal, bool nextRunRemoves = true);

}  // namespace key_folder_record
