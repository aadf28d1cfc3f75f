// The removals of staging folders: each entry, and the listing before them, a step of
// the file seam, in an order that a kill at any step leaves right; and the words that tell
// a removal that failed.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/helpers/key_folder_look.h"
#include "app/helpers/key_folder_record.h"
#include "base/file_texts.h"
#include "platform/resources/string_table.h"

namespace key_folder_record {

namespace {

enum : unsigned {
  kTextCannotRemove = 580,
  kTextStagingNotRemoved = 581,
  kTextEarlierFileStillKept = 582,
  kTextEarlierFilesStillKept = 583,
  kTextOnlyNewFilesLeft = 584,
};

bool IsRealFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The outcome of the removal of `path` that gave `err`.
FileResult Removed(const std::string& path, int err) {
  return err == 0 ? FileResult::Success() : FileFailure(kTextCannotRemove, path, err);
}

// Removes `path`; a folder (never a link to one) with what it holds first: its listing and
// each removal a step of its own. The reason at the first that fails.
FileResult RemoveTree(const std::string& path) {
  if (IsRealFolder(path)) {
    std::vector<std::string> names;
    if (int err = ListFolder(path, names, FileStep::List); err != 0 && err != ENOENT) return CannotLookAt(path, err);
    for (const std::string& name : names) {
      if (FileResult removed = RemoveTree(JoinPath(path, name)); !removed) return removed;
    }
    return Removed(path, RemoveStep(path, true));
  }
  return Removed(path, RemoveStep(path, false));
}

// Removes the entry `name` of `staging` into `removal`: false when that failed.
bool RemoveEntry(const std::string& staging, const std::string& name, Removal& removal) {
  removal.result = RemoveTree(JoinPath(staging, name));
  if (removal.Failed()) return false;
  removal.removed.push_back(name);
  return true;
}

}  // namespace

int RemoveStep(const std::string& path, bool folder) {
  if (int err = file_seam::Check(FileStep::Remove, path)) return err;
  return (folder ? ::rmdir(path.c_str()) : ::unlink(path.c_str())) == 0 || errno == ENOENT ? 0 : errno;
}

Removal RemoveStaging(const std::string& staging) {
  Removal removal;
  // What the folder holds, before anything goes: a listing that fails, or is cut short,
  // would leave an entry unnamed while the record and the mark that name the folder went.
  std::vector<std::string> names;
  if (int err = ListFolder(staging, names, FileStep::List); err != 0) {
    removal.gone = err == ENOENT;
    if (!removal.gone) removal.result = CannotLookAt(staging, err);
    return removal;
  }
  const std::string mark = NameIn(staging);
  // 1. What was moved aside: while the record still names it, a kill here leaves a
  //    commit that the next run finishes or undoes again.
  for (const std::string& name : names) {
    if (IsKeptName(name) && !RemoveEntry(staging, name, removal)) return removal;
  }
  // 2. The record: from here on the folder holds only what a run writes before it.
  const bool recorded = std::find(names.begin(), names.end(), kRecordName) != names.end();
  if (recorded && !RemoveEntry(staging, kRecordName, removal)) return removal;
  // 3. The new files, their temporary files and a folder of new files.
  for (const std::string& name : names) {
    if (name == mark || name == kRecordName || IsKeptName(name)) continue;
    if (!RemoveEntry(staging, name, removal)) return removal;
  }
  removal.newFilesLeft = false;
  // 4. The mark, and 5. the folder, empty by then.
  if (!RemoveEntry(staging, mark, removal)) return removal;
  removal.result = Removed(staging, RemoveStep(staging, true));
  removal.gone = !removal.Failed();
  return removal;
}

Removal RemoveRecordedFiles(const std::string& staging, const CommitRecord& record) {
  Removal removal;
  // Only what stands at a place of the record as a file of the run's is the run's: a
  // file at a new file's place in a folder of the user's naming is the user's.
  auto runs = [&](const Move& m, bool isNew) {
    struct stat st {};
    const std::string staged = JoinPath(staging, m.staged);
    if (::lstat(staged.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return !isNew || IsStagedNewFile(staging, m);
  };
  // In the order of RemoveStaging: what was moved aside, the record, the new files, the
  // mark, the folder.
  for (const Move& m : record.kept) {
    if (runs(m, false) && !RemoveEntry(staging, m.staged, removal)) return removal;
  }
  if (!RemoveEntry(staging, kRecordName, removal)) return removal;
  for (const Move& m : record.added) {
    if (runs(m, true) && !RemoveEntry(staging, m.staged, removal)) return removal;
  }
  Removal rest = RemoveUnmarkedFolder(staging);
  rest.newFilesLeft = false;
  rest.removed.insert(rest.removed.begin(), removal.removed.begin(), removal.removed.end());
  return rest;
}

Removal RemoveUnmarkedFolder(const std::string& staging) {
  Removal removal;
  if (int err = RemoveMark(staging); err != 0) {
    removal.result = Removed(MarkOf(staging), err);
    return removal;
  }
  // A folder that still holds anything holds what is not the run's: it stays.
  const int err = RemoveStep(staging, true);
  if (err == ENOTEMPTY || err == EEXIST) return removal;
  removal.result = Removed(staging, err);
  removal.gone = !removal.Failed();
  return removal;
}

std::vector<std::string> StillKept(const CommitRecord& record, const std::vector<bool>& aside,
                                   const Removal& removal) {
  std::vector<std::string> kept;
  for (size_t k = 0; k < record.kept.size(); ++k) {
    const bool wasAside = aside.empty() || aside[k];
    if (wasAside && !removal.Removed(record.kept[k].staged)) kept.push_back(record.kept[k].target);
  }
  return kept;
}

std::string NotRemovedText(const std::string& staging, const std::vector<std::string>& stillKept,
                           const Removal& removal, bool nextRunRemoves) {
  const std::string& reason = removal.result.error;
  if (!nextRunRemoves || stillKept.empty()) {
    const unsigned text = nextRunRemoves ? kTextStagingNotRemoved : kTextOnlyNewFilesLeft;
    return FormatText(LoadResString(text).c_str(), staging.c_str(), reason.c_str());
  }
  std::string names;
  for (const std::string& name : stillKept) names += (names.empty() ? "" : ", ") + name;
  return FormatText(LoadResString(stillKept.size() == 1 ? kTextEarlierFileStillKept : kTextEarlierFilesStillKept).c_str(),
                    names.c_str(), staging.c_str(), reason.c_str());
}

}  // namespace key_folder_record
