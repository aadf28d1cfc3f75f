// The staging folders of key-set commits, shared by the commit (key_folder_staging.cpp)
// and the recovery (key_folder_recovery.cpp): their names and marks, the commit record
// that names every file a commit moves, and the moves that put a commit right. Only
// these two files use it.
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
// The identity a record gives a new file that is not made yet: the record of a trial.
inline constexpr const char* kNotMade = "-";

// One file of a commit: its name in the key folder and its place in the staging folder;
// a new file also its identity on disk, by which the recovery knows it from anything
// else that may come to stand under its name. The records of the version before had
// no identities: there it is empty, and a file under the name is taken for the new one,
// as that version did.
struct Move {
  std::string target;
  std::string staged;  // relative to the staging folder
  std::string identity{};
};

// The record of a commit: the new files, and the old ones it moves aside.
struct CommitRecord {
  std::vector<Move> added;
  std::vector<Move> kept;
  bool withoutIdentities = false;  // written by the version before, which made no marks

  // A trial moves old files aside and back and makes no new file.
  bool IsTrial() const {
    return std::all_of(added.begin(), added.end(), [](const Move& m) { return m.identity == kNotMade; });
  }
};

// 0 when `path` is there (`st` then says what it is), ENOENT when it is not, another
// error number when lstat cannot tell: only "does not exist" is absence. A look is a
// step of the file seam.
[[nodiscard]] int Lookup(const std::string& path, struct stat& st);
[[nodiscard]] int Lookup(const std::string& path);

// A file's identity on disk, as a record holds it.
[[nodiscard]] std::string Identity(const struct stat& st);

// A staging folder of ours by its name: the prefix and mkdtemp's six letters or digits.
[[nodiscard]] bool IsStagingName(const std::string& name);

// The last component of `path`.
[[nodiscard]] std::string NameIn(const std::string& path);

// The mark of a staging folder of ours: a file named as the folder itself that holds a
// fixed first line and the folder's name, made before anything else goes into it. No
// file of the user's holds that by chance: a folder of that shape that the user made,
// or a staging folder renamed by hand, carries none.
[[nodiscard]] std::string MarkOf(const std::string& staging);

// Marks `staging` as ours. The mark is written as a file without a name that is linked
// in once whole, so a run ended at any moment leaves a whole mark or none (and the
// folder empty, which goes as such). Only where the file system has no such files is it
// written under its name: a run ended in the moment of that write leaves a folder with
// part of a mark, which is taken for no staging folder of ours and stays. 0, or the
// error number.
[[nodiscard]] int MakeMark(const std::string& staging);

// Whether `staging` carries the mark of ours; a failure when its mark cannot be looked at
// or read.
[[nodiscard]] FileResult ReadMark(const std::string& staging, bool* marked);

// A name that stays in its folder: no separator, no "." or "..", no control characters.
[[nodiscard]] bool IsPlainName(const std::string& name);

// Every name and place is checked, so a record cannot move files out of the two folders.
[[nodiscard]] std::optional<CommitRecord> ParseRecord(const std::string& text);

// Writes the record into `staging`. Nothing moves before the record is on disk.
[[nodiscard]] FileResult WriteRecord(const std::string& staging, const CommitRecord& record);

// Moves a commit's files back, judging each by where it is: a new file that has left the
// staging folder goes back there, then every old file still aside returns to the key
// folder, each in reverse order and only into an empty place. A place something else
// took keeps it, and the old file stays aside: the failure names both once everything
// else is back. Stops at the first move that fails otherwise. `moves` counts the files
// it moved.
[[nodiscard]] FileResult MoveBack(const std::string& keyFolder, const std::string& staging,
                                  const CommitRecord& record, int* moves = nullptr);

// Whether every new file of the record has left the staging folder for its place: the
// commit then only lacked its end.
[[nodiscard]] FileResult AllNewFilesInPlace(const std::string& keyFolder, const std::string& staging,
                                            const CommitRecord& record, bool* inPlace);

// Removes a staging folder of ours and all it holds. The record goes first: a staging
// folder whose removal stops part-way holds no commit.
void RemoveStaging(const std::string& staging);

// In a staging folder of this version's that lost its mark, only what the record names
// is the run's: the record, each new file that is the very file the run made, and each
// old file it moved aside. The record goes first. Whatever else the folder holds is the
// user's, and keeps the folder: true when the folder went.
[[nodiscard]] bool RemoveRecordedFiles(const std::string& staging, const CommitRecord& record);

}  // namespace key_folder_record
