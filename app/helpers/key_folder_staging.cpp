#include "app/helpers/key_folder_staging.h"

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
#include "platform/resources/string_table.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kStagingPrefix = ".trovax-new-";
constexpr const char* kRecordName = ".commit";
constexpr const char* kRecordHeader = "trovax key set commit";
constexpr const char* kKeptSuffix = ".kept";

enum : unsigned {
  kTextOldKeysKept = 440,
  kTextNotMovedBack = 441,
  kTextRolledBack = 442,
  kTextFinished = 443,
  kTextRecoveryFailed = 444,
  kTextLinkedKeyFile = 467,
  kTextNotSearched = 468,
};

// One file of a commit: its name in the key folder and its place in the staging folder.
struct Move {
  std::string target;
  std::string staged;  // relative to the staging folder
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

// A staging folder of ours: the prefix and mkdtemp's six letters or digits.
bool IsStagingName(const std::string& name) {
  const size_t prefix = std::strlen(kStagingPrefix);
  return name.size() == prefix + 6 && name.compare(0, prefix, kStagingPrefix) == 0 &&
         std::all_of(name.begin() + long(prefix), name.end(), [](unsigned char c) { return std::isalnum(c); });
}

FileResult CannotLookAt(const std::string& path, int err) {
  return FileResult::Failure("Cannot look at " + path + ": " + std::strerror(err) + ".", err);
}

std::string NameIn(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         std::none_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

std::string Serialize(const CommitRecord& record) {
  std::string text = std::string(kRecordHeader) + "\n";
  for (const Move& m : record.added) text += "new\t" + m.target + "\t" + m.staged + "\n";
  for (const Move& m : record.kept) text += "kept\t" + m.target + "\t" + m.staged + "\n";
  return text;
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
    size_t first = line.find('\t');
    size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
    if (second == std::string::npos) return std::nullopt;
    std::string kind = line.substr(0, first);
    Move move{line.substr(first + 1, second - first - 1), line.substr(second + 1)};
    size_t slash = move.staged.find('/');
    bool placeOk = slash == std::string::npos
                       ? IsPlainName(move.staged)
                       : IsPlainName(move.staged.substr(0, slash)) && IsPlainName(move.staged.substr(slash + 1));
    if (!IsPlainName(move.target) || !placeOk) return std::nullopt;
    if (kind == "new") record.added.push_back(std::move(move));
    else if (kind == "kept") record.kept.push_back(std::move(move));
    else return std::nullopt;
  }
  if (header || record.added.empty()) return std::nullopt;
  return record;
}

// Moves a commit's files back, judging each by where it is: a new file that has left the
// staging folder goes back there, then every old file still aside returns to the key
// folder, each in reverse order. Stops at the first move that fails.
FileResult MoveBack(const std::string& keyFolder, const std::string& staging, const CommitRecord& record) {
  for (auto m = record.added.rbegin(); m != record.added.rend(); ++m) {
    const std::string staged = JoinPath(staging, m->staged);
    if (int err = Lookup(staged); err != ENOENT) {
      if (err == 0) continue;
      return CannotLookAt(staged, err);
    }
    const std::string target = JoinPath(keyFolder, m->target);
    if (int err = Lookup(target); err != 0) {
      return err == ENOENT ? FileResult::Failure("The new file " + target + " is missing.", ENOENT)
                           : CannotLookAt(target, err);
    }
    if (FileResult moved = RenameFile(target, staged); !moved) return moved;
  }
  for (auto m = record.kept.rbegin(); m != record.kept.rend(); ++m) {
    const std::string aside = JoinPath(staging, m->staged);
    if (int err = Lookup(aside); err != 0) {
      if (err == ENOENT) continue;
      return CannotLookAt(aside, err);
    }
    if (FileResult moved = RenameFile(aside, JoinPath(keyFolder, m->target)); !moved) return moved;
  }
  return SyncFolder(keyFolder);
}

// Whether every new file of the record has left the staging folder for its place: the
// commit then only lacked its end.
FileResult AllNewFilesInPlace(const std::string& keyFolder, const std::string& staging, const CommitRecord& record,
                              bool* inPlace) {
  *inPlace = true;
  for (const Move& m : record.added) {
    const std::string staged = JoinPath(staging, m.staged);
    const std::string target = JoinPath(keyFolder, m.target);
    int left = Lookup(staged);
    int there = left == ENOENT ? Lookup(target) : 0;
    if (left != 0 && left != ENOENT) return CannotLookAt(staged, left);
    if (there != 0 && there != ENOENT) return CannotLookAt(target, there);
    if (left == 0 || there == ENOENT) *inPlace = false;
  }
  return FileResult::Success();
}

// The record goes first: a staging folder whose removal stops part-way holds no commit.
void RemoveStaging(const std::string& staging) {
  (void)::unlink(JoinPath(staging, kRecordName).c_str());
  std::error_code ignored;
  fs::remove_all(staging, ignored);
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
    error_ = "Cannot create a folder in " + keyFolder + ": " + std::strerror(errno);
    return;
  }
  path_ = pattern;
  if (filesFolder.empty()) {
    files_ = path_;
    return;
  }
  std::string files = JoinPath(path_, filesFolder);
  if (!IsPlainName(filesFolder) || filesFolder == kRecordName) {
    error_ = "Cannot create the folder " + files + ".";
  } else if (::mkdir(files.c_str(), 0777) != 0) {  // the mode any folder of ours gets, less the umask
    error_ = "Cannot create the folder " + files + ": " + std::strerror(errno);
  } else {
    files_ = files;
  }
}

KeyFolderStaging::~KeyFolderStaging() {
  if (!path_.empty() && !keep_) RemoveStaging(path_);
}

std::string KeyFolderStaging::File(const std::string& name) const { return JoinPath(files_, name); }

FileResult KeyFolderStaging::Commit(const std::vector<std::string>& names,
                                    const std::vector<std::string>& obsolete) {
  auto oldKept = [&](const std::string& reason) {
    return FileResult::Failure(FormatText(LoadResString(kTextOldKeysKept).c_str(), keyFolder_.c_str(), reason.c_str()));
  };
  if (!Ready()) return oldKept(error_);
  std::vector<std::string> replaced = names;
  replaced.insert(replaced.end(), obsolete.begin(), obsolete.end());
  // A link is refused in words of its own; a file that cannot be looked at keeps the old
  // keys, as any other failure does.
  if (FileResult plain = RefuseLinkedKeyFiles(keyFolder_, replaced); !plain) {
    return plain.errorNumber == ELOOP ? plain : oldKept(plain.error);
  }
  const std::string prefix = files_ == path_ ? std::string() : NameIn(files_) + "/";
  CommitRecord record;
  for (const std::string& name : names) {
    if (!IsPlainName(name) || File(name) == JoinPath(path_, kRecordName) || !IsRegularFile(File(name))) {
      return oldKept("The new file " + File(name) + " is missing.");
    }
    record.added.push_back({NameIn(FileInFolder(keyFolder_, name)), prefix + name});
  }
  for (const std::string& name : replaced) {
    const std::string target = NameIn(FileInFolder(keyFolder_, name));
    bool listed = std::any_of(record.kept.begin(), record.kept.end(), [&](const Move& m) { return m.target == target; });
    if (listed) continue;
    if (int err = Lookup(JoinPath(keyFolder_, target)); err != 0) {
      if (err == ENOENT) continue;
      return oldKept(CannotLookAt(JoinPath(keyFolder_, target), err).error);
    }
    Move aside{target, target + kKeptSuffix};
    if (int err = Lookup(JoinPath(path_, aside.staged)); err != ENOENT) {
      return oldKept(err == 0 ? "The place " + JoinPath(path_, aside.staged) + " is taken."
                              : CannotLookAt(JoinPath(path_, aside.staged), err).error);
    }
    record.kept.push_back(std::move(aside));
  }

  // Nothing moves before the record is on disk.
  const std::string recordPath = JoinPath(path_, kRecordName);
  if (FileResult written = WriteFileAtomically(recordPath, Serialize(record)); !written) {
    (void)::unlink(recordPath.c_str());
    return oldKept(written.error);
  }
  auto undo = [&](const FileResult& failed) {
    FileResult back = MoveBack(keyFolder_, path_, record);
    if (back) return oldKept(failed.error);
    keep_ = true;
    std::string reason = failed.error + "\n" + back.error;
    return FileResult::Failure(FormatText(LoadResString(kTextNotMovedBack).c_str(), keyFolder_.c_str(),
                                          reason.c_str(), path_.c_str()));
  };
  for (const Move& m : record.kept) {
    if (FileResult moved = RenameFile(JoinPath(keyFolder_, m.target), JoinPath(path_, m.staged)); !moved) {
      return undo(moved);
    }
  }
  for (const Move& m : record.added) {
    if (FileResult moved = RenameFile(JoinPath(path_, m.staged), JoinPath(keyFolder_, m.target)); !moved) {
      return undo(moved);
    }
  }
  // The old files go only once the new names are on disk.
  if (FileResult synced = SyncFolder(keyFolder_); !synced) return undo(synced);
  RemoveStaging(path_);
  return FileResult::Success();
}

FileResult KeyFolderStaging::PutFolderInPlace() {
  if (!Ready() || files_ == path_) return FileResult::Failure(error_.empty() ? "No folder was made." : error_);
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

FileResult RefuseLinkedKeyFiles(const std::string& keyFolder, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const std::string path = FileInFolder(keyFolder, name);
    struct stat st {};
    if (int err = Lookup(path, st); err != 0) {
      if (err == ENOENT) continue;
      return CannotLookAt(path, err);
    }
    if (S_ISLNK(st.st_mode)) {
      return FileResult::Failure(
          FormatText(LoadResString(kTextLinkedKeyFile).c_str(), path.c_str(), keyFolder.c_str()), ELOOP);
    }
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
  if (error) return stop(FormatText(LoadResString(kTextNotSearched).c_str(), folder, error.message().c_str()));
  std::sort(stagings.begin(), stagings.end());
  auto tell = [&](unsigned id) {
    if (!result.message.empty()) result.message += "\n\n";
    result.message += FormatText(LoadResString(id).c_str(), folder);
  };
  for (const std::string& staging : stagings) {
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
      else if (!record) done = FileResult::Failure("The record " + recordPath + " is damaged.");
    }
    bool finished = false;
    if (done) done = AllNewFilesInPlace(keyFolder, staging, *record, &finished);
    if (done) done = finished ? SyncFolder(keyFolder) : MoveBack(keyFolder, staging, *record);
    if (!done) {
      return stop(FormatText(LoadResString(kTextRecoveryFailed).c_str(), folder, done.error.c_str(), staging.c_str()));
    }
    RemoveStaging(staging);
    tell(finished ? kTextFinished : kTextRolledBack);
  }
  return result;
}
