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
// The identity a record gives a new file that is not made yet.
constexpr const char* kNotMade = "-";

enum : unsigned {
  kTextOldKeysKept = 440,
  kTextNotMovedBack = 441,
  kTextRolledBack = 442,
  kTextFinished = 443,
  kTextRecoveryFailed = 444,
  kTextLinkedKeyFile = 467,
  kTextNotSearched = 468,
  kTextNotAFile = 511,
  kTextPlaceTaken = 515,
  kTextNewFileMissing = 516,
  kTextCannotMakeStaging = 517,
  kTextAsidePlaceTaken = 519,
  kTextRecordDamaged = 520,
  kTextNoFolderMade = 521,
  kTextNoFolderName = 523,
};

// One file of a commit: its name in the key folder and its place in the staging folder;
// a new file also its identity on disk, by which the recovery knows it from anything
// else that may come to stand under its name.
struct Move {
  std::string target;
  std::string staged;  // relative to the staging folder
  std::string identity{};
};

// The record of a commit: the new files, and the old ones it moves aside.
struct CommitRecord {
  std::vector<Move> added;
  std::vector<Move> kept;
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

// The mark of a staging folder of ours: an empty file named as the folder itself, made
// before anything else goes into it. A folder of that shape that the user made, or a
// staging folder renamed by hand, carries none.
std::string MarkOf(const std::string& staging) { return JoinPath(staging, NameIn(staging)); }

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
    const bool added = fields[0] == "new" && fields.size() == 4 && !fields[3].empty();
    const bool kept = fields[0] == "kept" && fields.size() == 3;
    if ((!added && !kept) || !IsPlainName(fields[1]) || !IsPlainPlace(fields[2])) return std::nullopt;
    Move move{fields[1], fields[2], added ? fields[3] : std::string()};
    (added ? record.added : record.kept).push_back(std::move(move));
  }
  if (header || record.added.empty()) return std::nullopt;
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
  where = err == 0 && Identity(st) == m.identity ? Where::InPlace : Where::Elsewhere;
  return FileResult::Success();
}

// Moves a commit's files back, judging each by where it is: a new file that has left the
// staging folder goes back there, then every old file still aside returns to the key
// folder, each in reverse order and only into an empty place. A place something else
// took keeps it, and the old file stays aside: the failure names both once everything
// else is back. Stops at the first move that fails otherwise.
FileResult MoveBack(const std::string& keyFolder, const std::string& staging, const CommitRecord& record) {
  for (auto m = record.added.rbegin(); m != record.added.rend(); ++m) {
    Where where = Where::Staged;
    if (FileResult located = Locate(keyFolder, staging, *m, where); !located) return located;
    if (where != Where::InPlace) continue;
    FileResult moved = RenameToNewName(JoinPath(keyFolder, m->target), JoinPath(staging, m->staged));
    if (!moved) return moved;
  }
  std::string taken;
  for (auto m = record.kept.rbegin(); m != record.kept.rend(); ++m) {
    const std::string aside = JoinPath(staging, m->staged);
    if (int err = Lookup(aside); err != 0) {
      if (err == ENOENT) continue;
      return CannotLookAt(aside, err);
    }
    const std::string target = JoinPath(keyFolder, m->target);
    if (FileResult moved = RenameToNewName(aside, target); !moved) {
      if (moved.errorNumber != EEXIST) return moved;
      if (!taken.empty()) taken += "\n";
      taken += FormatText(Text(kTextPlaceTaken).c_str(), target.c_str(), aside.c_str());
    }
  }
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

// The record of a commit of `names` (made in `files`, a folder in `staging`, when
// `newFilesMade`) that replaces them and removes `obsolete` in `keyFolder`, the folder's
// files named as `look` found them. Every file of the folder that the commit would move
// is judged now, before anything moves: only a regular file is moved, never a link.
FileResult PlanCommit(const std::string& keyFolder, const std::string& staging, const std::string& files,
                      const std::vector<std::string>& names, const std::vector<std::string>& obsolete,
                      const KeyFolderLook& look, bool newFilesMade, CommitRecord& record) {
  std::vector<std::string> replaced = names;
  replaced.insert(replaced.end(), obsolete.begin(), obsolete.end());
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
      return FileResult::Failure(FormatText(Text(kTextLinkedKeyFile).c_str(), path.c_str(), keyFolder.c_str()), ELOOP);
    }
    if (!S_ISREG(st.st_mode)) {
      return FileResult::Failure(FormatText(Text(kTextNotAFile).c_str(), keyFolder.c_str(), target.c_str()), EISDIR);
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

// Nothing moves before the record is on disk.
FileResult WriteRecord(const std::string& staging, const CommitRecord& record) {
  const std::string path = JoinPath(staging, kRecordName);
  FileResult written = WriteFileAtomically(path, Serialize(record));
  if (!written) (void)::unlink(path.c_str());
  return written;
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
  const std::string mark = MarkOf(pattern);
  int err = file_seam::Check(FileStep::Open, mark);
  int fd = err ? -1 : ::open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    error_ = FormatText(Text(kTextCannotMakeStaging).c_str(), keyFolder.c_str(),
                        SystemErrorText(err ? err : errno).c_str());
    (void)::rmdir(pattern.c_str());
    return;
  }
  ::close(fd);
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
    // A link and what is no file are refused in words of their own.
    return planned.errorNumber == ELOOP || planned.errorNumber == EISDIR ? planned : oldKept(planned.error);
  }
  if (FileResult written = WriteRecord(path_, record); !written) return oldKept(written.error);
  auto undo = [&](const FileResult& failed) {
    FileResult back = MoveBack(keyFolder_, path_, record);
    if (back) return oldKept(failed.error);
    keep_ = true;
    std::string reason = failed.error + "\n" + back.error;
    return FileResult::Failure(
        FormatText(Text(kTextNotMovedBack).c_str(), keyFolder_.c_str(), reason.c_str(), path_.c_str()));
  };
  for (const Move& m : record.kept) {
    if (FileResult moved = RenameToNewName(JoinPath(keyFolder_, m.target), JoinPath(path_, m.staged)); !moved) {
      return undo(moved);
    }
  }
  // Into empty places only: whatever came to stand there since is not replaced.
  for (const Move& m : record.added) {
    if (FileResult moved = RenameToNewName(JoinPath(path_, m.staged), JoinPath(keyFolder_, m.target)); !moved) {
      return undo(moved);
    }
  }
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
  FileResult failed = FileResult::Success();
  for (const Move& m : record.kept) {
    failed = RenameToNewName(JoinPath(keyFolder_, m.target), JoinPath(path_, m.staged));
    if (!failed) break;
  }
  if (FileResult back = MoveBack(keyFolder_, path_, record); !back) {
    keep_ = true;
    std::string reason = failed ? back.error : failed.error + "\n" + back.error;
    return FileResult::Failure(
        FormatText(Text(kTextNotMovedBack).c_str(), keyFolder_.c_str(), reason.c_str(), path_.c_str()));
  }
  (void)::unlink(JoinPath(path_, kRecordName).c_str());
  return failed;
}

FileResult KeyFolderStaging::PutFolderInPlace() {
  if (!Ready() || files_ == path_) {
    return FileResult::Failure(error_.empty() ? Text(kTextNoFolderMade) : error_);
  }
  const std::string target = JoinPath(keyFolder_, NameIn(files_));
  if (FileResult moved = RenameToNewName(files_, target); !moved) return moved;
  if (FileResult synced = SyncFolder(keyFolder_); !synced) {
    // The folder goes back to be removed with the staging folder: a failure leaves
    // nothing in the key folder.
    (void)RenameToNewName(target, files_);
    return synced;
  }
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
  auto tell = [&](unsigned id) {
    if (!result.message.empty()) result.message += "\n\n";
    result.message += FormatText(Text(id).c_str(), folder);
  };
  for (const std::string& staging : stagings) {
    struct stat mark {};
    if (int err = Lookup(MarkOf(staging), mark); err != 0 || !S_ISREG(mark.st_mode)) {
      if (err != 0 && err != ENOENT) {
        const std::string reason = CannotLookAt(MarkOf(staging), err).error;
        return stop(FormatText(Text(kTextRecoveryFailed).c_str(), folder, reason.c_str(), staging.c_str()));
      }
      // Not one of ours, whatever its name: it goes only when it is empty (a staging
      // folder of ours cut short before its mark was made).
      (void)::rmdir(staging.c_str());
      continue;
    }
    const std::string recordPath = JoinPath(staging, kRecordName);
    FileResult done = FileResult::Success();
    if (int err = Lookup(recordPath); err == ENOENT) {
      // The commit never started: the folder's own files were not touched.
      RemoveStaging(staging);
      continue;
    } else if (err != 0) {
      done = CannotLookAt(recordPath, err);
    }
    std::optional<CommitRecord> record;
    if (done) {
      FileRead read = ReadWholeFile(recordPath);
      record = read.ok ? ParseRecord(read.bytes) : std::nullopt;
      if (!read.ok) done = FileResult::Failure(read.error);
      else if (!record) done = FileResult::Failure(FormatText(Text(kTextRecordDamaged).c_str(), recordPath.c_str()));
    }
    bool finished = false;
    if (done) done = AllNewFilesInPlace(keyFolder, staging, *record, &finished);
    if (done) done = finished ? SyncFolder(keyFolder) : MoveBack(keyFolder, staging, *record);
    if (!done) {
      return stop(FormatText(Text(kTextRecoveryFailed).c_str(), folder, done.error.c_str(), staging.c_str()));
    }
    RemoveStaging(staging);
    tell(finished ? kTextFinished : kTextRolledBack);
  }
  return result;
}
