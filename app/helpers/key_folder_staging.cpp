#include "app/helpers/key_folder_staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/helpers/run_helpers.h"
#include "base/file_texts.h"
#include "platform/resources/string_table.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kStagingPrefix = ".trovax-new-";
constexpr const char* kRecordName = ".commit";
constexpr const char* kRecordHeader = "trovax key set commit";
constexpr const char* kKeptSuffix = ".kept";
// The identity a record gives a new file that is not made yet: the record of a trial.
constexpr const char* kNotMade = "-";
// The first line of a staging folder's mark; the folder's own name follows.
constexpr const char* kMarkHeader = "trovax staging folder";

enum : unsigned {
  kTextOldKeysKept = 440,
  kTextNotMovedBack = 441,
  kTextRolledBack = 442,
  kTextFinished = 443,
  kTextRecoveryFailed = 444,
  kTextLinkedKeyFile = 467,
  kTextNotSearched = 468,
  kTextNotAFile = 511,
  kTextNameTaken = 514,
  kTextPlaceTaken = 515,
  kTextNewFileMissing = 516,
  kTextCannotMakeStaging = 517,
  kTextAsidePlaceTaken = 519,
  kTextRecordDamaged = 520,
  kTextNoFolderMade = 521,
  kTextNoFolderName = 523,
  kTextTrialNotMovedBack = 530,
  kTextTrialPutBack = 531,
  kTextStagingStays = 534,
  kTextTrialNotPutBack = 535,
  kTextCame = 536,
  kTextFolderStays = 537,
};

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
int Lookup(const std::string& path, struct stat& st) {
  if (int err = file_seam::Check(FileStep::Look, path)) return err;
  return ::lstat(path.c_str(), &st) == 0 ? 0 : errno;
}

int Lookup(const std::string& path) {
  struct stat st {};
  return Lookup(path, st);
}

std::string Identity(const struct stat& st) { return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino); }

std::string Text(unsigned id) { return LoadResString(id); }

// A staging folder of ours by its name: the prefix and mkdtemp's six letters or digits.
bool IsStagingName(const std::string& name) {
  const size_t prefix = std::strlen(kStagingPrefix);
  return name.size() == prefix + 6 && name.compare(0, prefix, kStagingPrefix) == 0 &&
         std::all_of(name.begin() + long(prefix), name.end(), [](unsigned char c) { return std::isalnum(c); });
}

std::string NameIn(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// The mark of a staging folder of ours: a file named as the folder itself that holds a
// fixed first line and the folder's name, made before anything else goes into it. No
// file of the user's holds that by chance: a folder of that shape that the user made,
// or a staging folder renamed by hand, carries none.
std::string MarkOf(const std::string& staging) { return JoinPath(staging, NameIn(staging)); }

std::string MarkText(const std::string& staging) { return std::string(kMarkHeader) + "\n" + NameIn(staging) + "\n"; }

bool WriteAll(int fd, const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += size_t(n);
  }
  return true;
}

// Marks `staging` as ours. The mark is written as a file without a name that is linked
// in once whole, so a run ended at any moment leaves a whole mark or none (and the
// folder empty, which goes as such). Only where the file system has no such files is it
// written under its name: a run ended in the moment of that write leaves a folder with
// part of a mark, which is taken for no staging folder of ours and stays. 0, or the
// error number.
int MakeMark(const std::string& staging) {
  const std::string mark = MarkOf(staging);
  if (int err = file_seam::Check(FileStep::Open, mark)) return err;
  const std::string text = MarkText(staging);
  int fd = ::open(staging.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    const std::string unnamed = "/proc/self/fd/" + std::to_string(fd);
    const bool linked = WriteAll(fd, text) &&
                        ::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, mark.c_str(), AT_SYMLINK_FOLLOW) == 0;
    ::close(fd);
    if (linked) return 0;
  }
  fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  const bool written = WriteAll(fd, text);
  const int err = errno;
  ::close(fd);
  if (written) return 0;
  (void)::unlink(mark.c_str());
  return err ? err : EIO;
}

// Whether `staging` carries the mark of ours; a failure when its mark cannot be looked at
// or read.
FileResult ReadMark(const std::string& staging, bool* marked) {
  *marked = false;
  const std::string mark = MarkOf(staging);
  const std::string text = MarkText(staging);
  struct stat st {};
  if (int err = Lookup(mark, st); err != 0) return err == ENOENT ? FileResult::Success() : CannotLookAt(mark, err);
  if (!S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) != text.size()) return FileResult::Success();
  FileRead read = ReadWholeFile(mark);
  if (!read.ok) return FileResult::Failure(read.error, read.errorNumber);
  *marked = read.bytes == text;
  return FileResult::Success();
}

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         std::none_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

std::string Serialize(const CommitRecord& record) {
  std::string text = std::string(kRecordHeader) + "\n";
  for (const Move& m : record.added) text += "new\t" + m.target + "\t" + m.staged + "\t" + m.identity + "\n";
  for (const Move& m : record.kept) text += "kept\t" + m.target + "\t" + m.staged + "\n";
  return text;
}

bool IsPlainPlace(const std::string& place) {
  size_t slash = place.find('/');
  return slash == std::string::npos ? IsPlainName(place)
                                    : IsPlainName(place.substr(0, slash)) && IsPlainName(place.substr(slash + 1));
}

// Every name and place is checked, so a record cannot move files out of the two folders.
std::optional<CommitRecord> ParseRecord(const std::string& text) {
  CommitRecord record;
  size_t at = 0;
  bool header = true;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) return std::nullopt;  // a record is written whole
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (header) {
      if (line != kRecordHeader) return std::nullopt;
      header = false;
      continue;
    }
    std::vector<std::string> fields;
    for (size_t from = 0;;) {
      size_t tab = line.find('\t', from);
      fields.push_back(line.substr(from, tab == std::string::npos ? tab : tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    // A new file with its identity, or, in a record of the version before, without.
    const bool withIdentity = fields[0] == "new" && fields.size() == 4 && !fields[3].empty();
    const bool withoutIdentity = fields[0] == "new" && fields.size() == 3;
    const bool kept = fields[0] == "kept" && fields.size() == 3;
    if ((!withIdentity && !withoutIdentity && !kept) || !IsPlainName(fields[1]) || !IsPlainPlace(fields[2])) {
      return std::nullopt;
    }
    Move move{fields[1], fields[2], withIdentity ? fields[3] : std::string()};
    (kept ? record.kept : record.added).push_back(std::move(move));
    if (withoutIdentity) record.withoutIdentities = true;
  }
  if (header || record.added.empty()) return std::nullopt;
  // One version wrote the whole record.
  if (record.withoutIdentities &&
      std::any_of(record.added.begin(), record.added.end(), [](const Move& m) { return !m.identity.empty(); })) {
    return std::nullopt;
  }
  return record;
}

// Where a new file of a commit is: still in the staging folder, in its place in the key
// folder (the very file: its identity is the record's), or neither, when it never came
// or something else stands under its name.
enum class Where { Staged, InPlace, Elsewhere };

FileResult Locate(const std::string& keyFolder, const std::string& staging, const Move& m, Where& where) {
  const std::string staged = JoinPath(staging, m.staged);
  int err = Lookup(staged);
  if (err == 0) {
    where = Where::Staged;
    return FileResult::Success();
  }
  if (err != ENOENT) return CannotLookAt(staged, err);
  const std::string target = JoinPath(keyFolder, m.target);
  struct stat st {};
  err = Lookup(target, st);
  if (err != 0 && err != ENOENT) return CannotLookAt(target, err);
  const bool isNew = m.identity.empty() ? S_ISREG(st.st_mode) : Identity(st) == m.identity;
  where = err == 0 && isNew ? Where::InPlace : Where::Elsewhere;
  return FileResult::Success();
}

// Moves a commit's files back, judging each by where it is: a new file that has left the
// staging folder goes back there, then every old file still aside returns to the key
// folder, each in reverse order and only into an empty place. A place something else
// took keeps it, and the old file stays aside: the failure names both once everything
// else is back. Stops at the first move that fails otherwise. `moves` counts the files
// it moved.
FileResult MoveBack(const std::string& keyFolder, const std::string& staging, const CommitRecord& record,
                    int* moves = nullptr) {
  int moved = 0;
  for (auto m = record.added.rbegin(); m != record.added.rend(); ++m) {
    Where where = Where::Staged;
    if (FileResult located = Locate(keyFolder, staging, *m, where); !located) return located;
    if (where != Where::InPlace) continue;
    FileResult back = RenameToNewName(JoinPath(keyFolder, m->target), JoinPath(staging, m->staged));
    if (!back) return back;
    ++moved;
  }
  std::string taken;
  for (auto m = record.kept.rbegin(); m != record.kept.rend(); ++m) {
    const std::string aside = JoinPath(staging, m->staged);
    if (int err = Lookup(aside); err != 0) {
      if (err == ENOENT) continue;
      return CannotLookAt(aside, err);
    }
    const std::string target = JoinPath(keyFolder, m->target);
    if (FileResult back = RenameToNewName(aside, target); !back) {
      if (back.errorNumber != EEXIST) return back;
      if (!taken.empty()) taken += "\n";
      taken += FormatText(Text(kTextPlaceTaken).c_str(), target.c_str(), aside.c_str());
    } else {
      ++moved;
    }
  }
  if (moves) *moves = moved;
  if (FileResult synced = SyncFolder(keyFolder); !synced) return synced;
  if (!taken.empty()) return FileResult::Failure(taken, EEXIST);
  return FileResult::Success();
}

// Whether every new file of the record has left the staging folder for its place: the
// commit then only lacked its end.
FileResult AllNewFilesInPlace(const std::string& keyFolder, const std::string& staging, const CommitRecord& record,
                              bool* inPlace) {
  *inPlace = true;
  for (const Move& m : record.added) {
    Where where = Where::Staged;
    if (FileResult located = Locate(keyFolder, staging, m, where); !located) return located;
    if (where != Where::InPlace) *inPlace = false;
  }
  return FileResult::Success();
}

// The record goes first: a staging folder whose removal stops part-way holds no commit.
void RemoveStaging(const std::string& staging) {
  (void)::unlink(JoinPath(staging, kRecordName).c_str());
  std::error_code ignored;
  fs::remove_all(staging, ignored);
}

// In a staging folder of this version's that lost its mark, only what the record names
// is the run's: the record, each new file that is the very file the run made, and each
// old file it moved aside. The record goes first. Whatever else the folder holds is the
// user's, and keeps the folder: true when the folder went.
bool RemoveRecordedFiles(const std::string& staging, const CommitRecord& record) {
  (void)::unlink(JoinPath(staging, kRecordName).c_str());
  std::vector<std::string> folders;
  auto remove = [&](const Move& m, bool isNew) {
    const std::string staged = JoinPath(staging, m.staged);
    struct stat st {};
    if (Lookup(staged, st) != 0 || !S_ISREG(st.st_mode)) return;
    if (isNew && Identity(st) != m.identity) return;
    (void)::unlink(staged.c_str());
    if (size_t slash = m.staged.find('/'); slash != std::string::npos) {
      folders.push_back(JoinPath(staging, m.staged.substr(0, slash)));
    }
  };
  for (const Move& m : record.added) remove(m, true);
  for (const Move& m : record.kept) remove(m, false);
  for (const std::string& folder : folders) (void)::rmdir(folder.c_str());
  return ::rmdir(staging.c_str()) == 0 || errno == ENOENT;
}

// The first entry of `folder` that holds one of `names` in another spelling than the
// name's own; empty when there is none.
FileResult OtherSpelling(const std::string& folder, const std::vector<std::string>& names, std::string& entry) {
  entry.clear();
  std::vector<std::string> entries;
  if (int err = ListFolder(folder, entries)) return CannotLookAt(folder, err);
  for (const std::string& found : entries) {
    for (const std::string& name : names) {
      if (found != name && SameNameIgnoringCase(found, name)) {
        entry = found;
        return FileResult::Success();
      }
    }
  }
  return FileResult::Success();
}

// The record of a commit of `names` (made in `files`, a folder in `staging`, when
// `newFilesMade`) that replaces them and removes `obsolete` in `keyFolder`, the folder's
// files named as `look` found them. Every file of the folder that the commit would move
// is judged now, before anything moves: it must be the very entry the look found, and
// only a regular file is moved, never a link. A place the look found empty must still be
// empty in every spelling.
FileResult PlanCommit(const std::string& keyFolder, const std::string& staging, const std::string& files,
                      const std::vector<std::string>& names, const std::vector<std::string>& obsolete,
                      const KeyFolderLook& look, bool newFilesMade, CommitRecord& record) {
  std::vector<std::string> replaced = names;
  replaced.insert(replaced.end(), obsolete.begin(), obsolete.end());
  if (FileResult unchanged = look.StillAsFound(replaced); !unchanged) return unchanged;
  for (const std::string& name : replaced) {
    const std::string target = look.NameOnDisk(name);
    bool listed =
        std::any_of(record.kept.begin(), record.kept.end(), [&](const Move& m) { return m.target == target; });
    if (listed) continue;
    const std::string path = JoinPath(keyFolder, target);
    struct stat st {};
    if (int err = Lookup(path, st); err != 0) {
      if (err == ENOENT) continue;
      return CannotLookAt(path, err);
    }
    // A link is refused in words of its own; anything else that is no file is no key
    // file, and is never moved.
    if (S_ISLNK(st.st_mode)) {
      return FileResult::Refusal(FormatText(Text(kTextLinkedKeyFile).c_str(), path.c_str(), keyFolder.c_str()), ELOOP);
    }
    if (!S_ISREG(st.st_mode)) {
      return FileResult::Refusal(FormatText(Text(kTextNotAFile).c_str(), keyFolder.c_str(), target.c_str()), EISDIR);
    }
    Move aside{target, target + kKeptSuffix};
    const std::string place = JoinPath(staging, aside.staged);
    if (int err = Lookup(place); err != ENOENT) {
      return err == 0 ? FileResult::Failure(FormatText(Text(kTextAsidePlaceTaken).c_str(), place.c_str()), EEXIST)
                      : CannotLookAt(place, err);
    }
    record.kept.push_back(std::move(aside));
  }
  const std::string prefix = files == staging ? std::string() : NameIn(files) + "/";
  for (const std::string& name : names) {
    const std::string staged = JoinPath(files, name);
    struct stat st {};
    std::string identity = kNotMade;
    if (newFilesMade) {
      int err = IsPlainName(name) && staged != JoinPath(staging, kRecordName) && staged != MarkOf(staging)
                    ? Lookup(staged, st)
                    : ENOENT;
      if (err != 0 && err != ENOENT) return CannotLookAt(staged, err);
      if (err != 0 || !S_ISREG(st.st_mode)) {
        return FileResult::Failure(FormatText(Text(kTextNewFileMissing).c_str(), staged.c_str()), ENOENT);
      }
      identity = Identity(st);
    } else if (!IsPlainName(name)) {
      return FileResult::Failure(FormatText(Text(kTextNewFileMissing).c_str(), staged.c_str()), ENOENT);
    }
    record.added.push_back({look.NameOnDisk(name), prefix + name, identity});
  }
  return FileResult::Success();
}

// Moves the old files of `record` aside. Each, once moved, must be the very entry the
// look found (it may have been swapped in the moment before the move): otherwise
// `changed` names it, and the caller moves everything back.
FileResult MoveAside(const std::string& keyFolder, const std::string& staging, const CommitRecord& record,
                     const KeyFolderLook& look, std::string& changed) {
  for (const Move& m : record.kept) {
    const std::string aside = JoinPath(staging, m.staged);
    if (FileResult moved = RenameToNewName(JoinPath(keyFolder, m.target), aside); !moved) return moved;
    struct stat st {};
    if (int err = Lookup(aside, st); err != 0) return CannotLookAt(aside, err);
    if (!look.IsAsFound(m.target, st)) {
      changed = m.target;
      return look.ChangedSince(m.target);
    }
  }
  return FileResult::Success();
}

// Nothing moves before the record is on disk.
FileResult WriteRecord(const std::string& staging, const CommitRecord& record) {
  const std::string path = JoinPath(staging, kRecordName);
  FileResult written = WriteFileAtomically(path, Serialize(record));
  if (!written) (void)::unlink(path.c_str());
  return written;
}

// The key folder's files that a record moves, by their names there.
std::string TargetsIn(const std::string& keyFolder, const std::vector<Move>& moves) {
  std::string paths;
  for (const Move& m : moves) paths += (paths.empty() ? "" : ", ") + JoinPath(keyFolder, m.target);
  return paths;
}

}  // namespace

KeyFolderStaging::KeyFolderStaging(const std::string& keyFolder, const std::string& filesFolder)
    : keyFolder_(keyFolder), lock_(keyFolder) {
  if (!lock_.Held()) {
    error_ = lock_.Error();
    return;
  }
  std::string pattern = JoinPath(keyFolder, std::string(kStagingPrefix) + "XXXXXX");
  if (!::mkdtemp(pattern.data())) {
    error_ = FormatText(Text(kTextCannotMakeStaging).c_str(), keyFolder.c_str(), SystemErrorText(errno).c_str());
    return;
  }
  // The mark, before anything else: a folder of ours cut short before it has one is
  // empty, and goes as such.
  if (int err = MakeMark(pattern); err != 0) {
    error_ = FormatText(Text(kTextCannotMakeStaging).c_str(), keyFolder.c_str(), SystemErrorText(err).c_str());
    (void)::rmdir(pattern.c_str());
    return;
  }
  path_ = pattern;
  if (filesFolder.empty()) {
    files_ = path_;
    return;
  }
  std::string files = JoinPath(path_, filesFolder);
  if (!IsPlainName(filesFolder) || filesFolder == kRecordName || filesFolder == NameIn(path_)) {
    error_ = FormatText(Text(kTextNoFolderName).c_str(), files.c_str());
  } else if (::mkdir(files.c_str(), 0777) != 0) {  // the mode any folder of ours gets, less the umask
    error_ = FormatText(Text(file_text::kCannotCreateFolder).c_str(), files.c_str(), SystemErrorText(errno).c_str());
  } else {
    files_ = files;
  }
}

KeyFolderStaging::~KeyFolderStaging() {
  if (!path_.empty() && !keep_) RemoveStaging(path_);
}

std::string KeyFolderStaging::File(const std::string& name) const { return JoinPath(files_, name); }

FileResult KeyFolderStaging::Commit(const std::vector<std::string>& names, const std::vector<std::string>& obsolete,
                                    const KeyFolderLook& look) {
  auto oldKept = [&](const std::string& reason) {
    return FileResult::Failure(FormatText(Text(kTextOldKeysKept).c_str(), keyFolder_.c_str(), reason.c_str()));
  };
  if (!Ready()) return oldKept(error_);
  CommitRecord record;
  if (FileResult planned = PlanCommit(keyFolder_, path_, files_, names, obsolete, look, true, record); !planned) {
    // What came or changed since the look, a link and what is no file are refused in
    // words of their own.
    return planned.wholeMessage ? planned : oldKept(planned.error);
  }
  if (FileResult written = WriteRecord(path_, record); !written) return oldKept(written.error);
  // `changed`: the entry that came or changed since the look, which stopped the commit.
  std::string changed;
  auto undo = [&](const FileResult& failed) {
    FileResult back = MoveBack(keyFolder_, path_, record);
    if (back) return changed.empty() ? oldKept(failed.error) : look.ChangedSince(changed);
    keep_ = true;
    // The files are not as they were: the reason says only what came.
    const std::string first =
        changed.empty() ? failed.error : FormatText(Text(kTextCame).c_str(), JoinPath(keyFolder_, changed).c_str());
    const std::string reason = first + "\n" + back.error;
    return FileResult::Failure(
        FormatText(Text(kTextNotMovedBack).c_str(), keyFolder_.c_str(), reason.c_str(), path_.c_str()));
  };
  if (FileResult aside = MoveAside(keyFolder_, path_, record, look, changed); !aside) return undo(aside);
  // Into empty places only: whatever came to stand there since is not replaced.
  std::vector<std::string> targets;
  for (const Move& m : record.added) {
    if (FileResult moved = RenameToNewName(JoinPath(path_, m.staged), JoinPath(keyFolder_, m.target)); !moved) {
      if (moved.errorNumber == EEXIST) changed = m.target;
      return undo(moved);
    }
    targets.push_back(m.target);
  }
  // Nor beside them: a name that came in another spelling while the files moved would
  // leave two files for one.
  if (FileResult listed = OtherSpelling(keyFolder_, targets, changed); !listed) return undo(listed);
  if (!changed.empty()) return undo(FileResult::Failure(changed));
  // The old files go only once the new names are on disk.
  if (FileResult synced = SyncFolder(keyFolder_); !synced) return undo(synced);
  RemoveStaging(path_);
  return FileResult::Success();
}

FileResult KeyFolderStaging::TryMovingAside(const std::vector<std::string>& names, const KeyFolderLook& look) {
  if (!Ready()) return FileResult::Failure(error_);
  CommitRecord record;
  if (FileResult planned = PlanCommit(keyFolder_, path_, files_, names, {}, look, false, record); !planned) {
    return planned;
  }
  if (record.kept.empty()) return FileResult::Success();
  // Under a record, as in a commit: a run ended between the moves has the file put back
  // by the next run's recovery.
  if (FileResult written = WriteRecord(path_, record); !written) return written;
  std::string changed;
  FileResult failed = MoveAside(keyFolder_, path_, record, look, changed);
  if (FileResult back = MoveBack(keyFolder_, path_, record); !back) {
    keep_ = true;
    // The file is not as it was: the reason says only what came.
    const std::string first =
        changed.empty() ? failed.error : FormatText(Text(kTextCame).c_str(), JoinPath(keyFolder_, changed).c_str());
    std::string reason = failed ? back.error : first + "\n" + back.error;
    return FileResult::Failure(FormatText(Text(kTextTrialNotMovedBack).c_str(),
                                          TargetsIn(keyFolder_, record.kept).c_str(), reason.c_str(),
                                          path_.c_str()));
  }
  (void)::unlink(JoinPath(path_, kRecordName).c_str());
  return failed;
}

FileResult KeyFolderStaging::PutFolderInPlace() {
  if (!Ready() || files_ == path_) {
    return FileResult::Failure(error_.empty() ? Text(kTextNoFolderMade) : error_);
  }
  const std::string name = NameIn(files_);
  const std::string target = JoinPath(keyFolder_, name);
  if (FileResult moved = RenameToNewName(files_, target); !moved) return moved;
  // The folder goes back to be removed with the staging folder: a failure leaves
  // nothing in the key folder, unless it cannot be taken out again: then it stays, made
  // whole, and the message says so.
  auto undo = [&](const FileResult& failed) {
    if (FileResult back = RenameToNewName(target, files_); !back) {
      const std::string reason = failed.error + "\n" + back.error;
      return FileResult::Refusal(FormatText(Text(kTextFolderStays).c_str(), target.c_str(), reason.c_str()));
    }
    return failed;
  };
  // Free in every spelling, as when the run looked: a folder that came since under
  // another spelling would be a second one of that name.
  std::string other;
  if (FileResult listed = OtherSpelling(keyFolder_, {name}, other); !listed) return undo(listed);
  if (!other.empty()) {
    return undo(FileResult::Failure(FormatText(Text(kTextNameTaken).c_str(), keyFolder_.c_str(), other.c_str()),
                                    EEXIST));
  }
  if (FileResult synced = SyncFolder(keyFolder_); !synced) return undo(synced);
  return FileResult::Success();
}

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
    bool marked = false;
    if (FileResult mark = ReadMark(staging, &marked); !mark) return failed(mark.error);
    // A folder of that shape holding a commit record is put right whatever its mark: a
    // record is what a run of ours writes before its first move, and the keys it moved
    // aside must not stay hidden there.
    const std::string recordPath = JoinPath(staging, kRecordName);
    struct stat st {};
    if (int err = Lookup(recordPath, st); err == ENOENT) {
      // No commit started: the folder's own files were not touched. A folder of ours
      // goes; any other only when it is empty (one of ours cut short before its mark).
      if (marked) RemoveStaging(staging);
      else (void)::rmdir(staging.c_str());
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
      return failed(FormatText(Text(kTextRecordDamaged).c_str(), recordPath.c_str()));
    }
    bool finished = false;
    int moves = 0;
    FileResult done = AllNewFilesInPlace(keyFolder, staging, *record, &finished);
    if (done) done = finished ? SyncFolder(keyFolder) : MoveBack(keyFolder, staging, *record, &moves);
    if (!done && record->IsTrial()) {
      // No keys were made: what stays aside is a file the trial moved.
      return stop(FormatText(Text(kTextTrialNotPutBack).c_str(), folder, done.error.c_str(), staging.c_str()));
    }
    if (!done) return failed(done.error);
    // The version before made no marks: its staging folders are known by their records.
    bool gone = true;
    if (marked || record->withoutIdentities) RemoveStaging(staging);
    else gone = RemoveRecordedFiles(staging, *record);
    // The user hears of what was done in the folder: a run ended before it had moved
    // anything left the folder as it was.
    if (finished) tell(FormatText(Text(kTextFinished).c_str(), folder));
    else if (moves > 0) tell(FormatText(Text(record->IsTrial() ? kTextTrialPutBack : kTextRolledBack).c_str(), folder));
    if (!gone) tell(FormatText(Text(kTextStagingStays).c_str(), staging.c_str()));
  }
  return result;
}
