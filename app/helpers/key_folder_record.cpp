#include "app/helpers/key_folder_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/helpers/key_folder_look.h"
#include "platform/resources/string_table.h"

namespace key_folder_record {

namespace {

namespace fs = std::filesystem;

constexpr const char* kRecordHeader = "trovax key set commit";
// The first line of a staging folder's mark; the folder's own name follows.
constexpr const char* kMarkHeader = "trovax staging folder";

constexpr unsigned kTextPlaceTaken = 515;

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

}  // namespace

int Lookup(const std::string& path, struct stat& st) {
  if (int err = file_seam::Check(FileStep::Look, path)) return err;
  return ::lstat(path.c_str(), &st) == 0 ? 0 : errno;
}

int Lookup(const std::string& path) {
  struct stat st {};
  return Lookup(path, st);
}

std::string Identity(const struct stat& st) { return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino); }

bool IsStagingName(const std::string& name) {
  const size_t prefix = std::strlen(kStagingPrefix);
  return name.size() == prefix + 6 && name.compare(0, prefix, kStagingPrefix) == 0 &&
         std::all_of(name.begin() + long(prefix), name.end(), [](unsigned char c) { return std::isalnum(c); });
}

std::string NameIn(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

std::string MarkOf(const std::string& staging) { return JoinPath(staging, NameIn(staging)); }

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

FileResult WriteRecord(const std::string& staging, const CommitRecord& record) {
  const std::string path = JoinPath(staging, kRecordName);
  FileResult written = WriteFileAtomically(path, Serialize(record));
  if (!written) (void)::unlink(path.c_str());
  return written;
}

FileResult MoveBack(const std::string& keyFolder, const std::string& staging, const CommitRecord& record,
                    int* moves) {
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
      taken += FormatText(LoadResString(kTextPlaceTaken).c_str(), target.c_str(), aside.c_str());
    } else {
      ++moved;
    }
  }
  if (moves) *moves = moved;
  if (FileResult synced = SyncFolder(keyFolder); !synced) return synced;
  if (!taken.empty()) return FileResult::Failure(taken, EEXIST);
  return FileResult::Success();
}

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

void RemoveStaging(const std::string& staging) {
  (void)::unlink(JoinPath(staging, kRecordName).c_str());
  std::error_code ignored;
  fs::remove_all(staging, ignored);
}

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

}  // namespace key_folder_record
