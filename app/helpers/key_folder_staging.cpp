#include "app/helpers/key_folder_staging.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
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
    if (Exists(staged)) continue;
    const std::string target = JoinPath(keyFolder, m->target);
    if (!Exists(target)) return FileResult::Failure("The new file " + target + " is missing.", ENOENT);
    if (FileResult moved = RenameFile(target, staged); !moved) return moved;
  }
  for (auto m = record.kept.rbegin(); m != record.kept.rend(); ++m) {
    const std::string aside = JoinPath(staging, m->staged);
    if (!Exists(aside)) continue;
    if (FileResult moved = RenameFile(aside, JoinPath(keyFolder, m->target)); !moved) return moved;
  }
  return SyncFolder(keyFolder);
}

// The record goes first: a staging folder whose removal stops part-way holds no commit.
void RemoveStaging(const std::string& staging) {
  (void)::unlink(JoinPath(staging, kRecordName).c_str());
  std::error_code ignored;
  fs::remove_all(staging, ignored);
}

}  // namespace

KeyFolderStaging::KeyFolderStaging(const std::string& keyFolder, const std::string& filesFolder)
    : keyFolder_(keyFolder) {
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
  } else if (::mkdir(files.c_str(), 0700) != 0) {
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
  const std::string prefix = files_ == path_ ? std::string() : NameIn(files_) + "/";
  CommitRecord record;
  for (const std::string& name : names) {
    if (!IsPlainName(name) || File(name) == JoinPath(path_, kRecordName) || !IsRegularFile(File(name))) {
      return oldKept("The new file " + File(name) + " is missing.");
    }
    record.added.push_back({NameIn(FileInFolder(keyFolder_, name)), prefix + name});
  }
  std::vector<std::string> replaced = names;
  replaced.insert(replaced.end(), obsolete.begin(), obsolete.end());
  for (const std::string& name : replaced) {
    const std::string target = NameIn(FileInFolder(keyFolder_, name));
    bool listed = std::any_of(record.kept.begin(), record.kept.end(), [&](const Move& m) { return m.target == target; });
    if (listed || !Exists(JoinPath(keyFolder_, target))) continue;
    Move aside{target, target + kKeptSuffix};
    if (Exists(JoinPath(path_, aside.staged))) return oldKept("The place " + JoinPath(path_, aside.staged) + " is taken.");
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

KeyFolderRecovery RecoverKeyFolder(const std::string& keyFolder) {
  KeyFolderRecovery result;
  std::vector<std::string> stagings;
  std::error_code error;
  for (fs::directory_iterator it(keyFolder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // A link of that name is nobody's staging folder: it is left alone.
    if (name.rfind(kStagingPrefix, 0) == 0 && it->symlink_status().type() == fs::file_type::directory) {
      stagings.push_back(it->path().string());
    }
  }
  std::sort(stagings.begin(), stagings.end());
  const char* folder = keyFolder.c_str();
  auto tell = [&](unsigned id) {
    if (!result.message.empty()) result.message += "\n\n";
    result.message += FormatText(LoadResString(id).c_str(), folder);
  };
  for (const std::string& staging : stagings) {
    const std::string recordPath = JoinPath(staging, kRecordName);
    if (!Exists(recordPath)) {
      // The commit never started: the folder's own files were not touched.
      RemoveStaging(staging);
      continue;
    }
    FileRead read = ReadWholeFile(recordPath);
    std::optional<CommitRecord> record = read.ok ? ParseRecord(read.bytes) : std::nullopt;
    FileResult done = read.ok ? FileResult::Success() : FileResult::Failure(read.error);
    if (done && !record) done = FileResult::Failure("The record " + recordPath + " is damaged.");
    bool finished = false;
    if (done) {
      finished = std::all_of(record->added.begin(), record->added.end(), [&](const Move& m) {
        return !Exists(JoinPath(staging, m.staged)) && Exists(JoinPath(keyFolder, m.target));
      });
      done = finished ? SyncFolder(keyFolder) : MoveBack(keyFolder, staging, *record);
    }
    if (!done) {
      result.ok = false;
      if (!result.message.empty()) result.message += "\n\n";
      result.message += FormatText(LoadResString(kTextRecoveryFailed).c_str(), folder, done.error.c_str(),
                                   staging.c_str());
      return result;
    }
    RemoveStaging(staging);
    tell(finished ? kTextFinished : kTextRolledBack);
  }
  return result;
}
