/*
 * Keeps the commit record of a key-set commit, the mark that claims a staging folder, and the
 * moves that undo a commit. Serialize writes a record as a header line followed by tab-separated
 * "new" and "kept" lines, and ParseRecord reads it back, accepting exactly one of three forms for
 * new files. MakeMark, ReadMark and RemoveMark share MarkText, so the bytes written, compared and
 * removed stay the same. MoveBack first calls FindNewFiles, which uses Locate and
 * IsEarlierFileBack to judge every new file before anything moves. Only then does it return new
 * files to staging, bring kept files home and sync the key folder.
 */
#include "app/helpers/key_folder_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "app/helpers/key_folder_look.h"
#include "platform/resources/string_table.h"

namespace key_folder_record {

namespace {

// The first line of every record; ParseRecord refuses text whose first line differs in any byte.
constexpr const char* kRecordHeader = "trovax key set commit";
// The first line of a staging folder's mark; the folder's own name follows.
constexpr const char* kMarkHeader = "trovax staging folder";
// What a record holds for the new file of a trial, which makes none.
constexpr const char* kNotMade = "-";

// Identifiers of strings in the resource table, loaded with LoadResString and filled in by
// FormatText.
enum : unsigned {
  kTextPlaceTaken = 515,
  kTextRecordDamaged = 520,
  kTextNotTheRunsFile = 539,
};

// Two newline-ended lines. ReadMark requires this text exactly, while RemoveMark also accepts any
// leading part of it.
std::string MarkText(const std::string& staging) { return std::string(kMarkHeader) + "\n" + NameIn(staging) + "\n"; }

// Retries after EINTR and continues after partial writes. A write of zero bytes returns false so
// the loop cannot spin; errno may then be 0, which callers turn into EIO.
bool WriteAll(int fd, const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += size_t(n);
  }
  return true;
}

// A made new file becomes "new<TAB>target<TAB>staged<TAB>size<TAB>digest" and a trial's becomes
// "new<TAB>target<TAB>staged<TAB>-". A kept line carries size and digest only when the digest is
// non-empty, matching the three- and five-field kept lines ParseRecord accepts.
std::string Serialize(const CommitRecord& record) {
  std::string text = std::string(kRecordHeader) + "\n";
  for (const Move& m : record.added) {
    text += "new\t" + m.target + "\t" + m.staged + "\t";
    text += m.made ? std::to_string(m.size) + "\t" + m.digest : std::string(kNotMade);
    text += "\n";
  }
  for (const Move& m : record.kept) {
    text += "kept\t" + m.target + "\t" + m.staged;
    if (!m.digest.empty()) text += "\t" + std::to_string(m.size) + "\t" + m.digest;
    text += "\n";
  }
  return text;
}

// Empty text is false, so an empty field never passes as a number.
bool AllOf(const std::string& text, int (*kind)(int)) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](unsigned char c) { return kind(c) != 0; });
}

// An identity on disk as the version before wrote it: "<device>:<inode>".
bool IsIdentity(const std::string& text) {
  // The text is split at the first colon: "12:34" passes; "12:" fails on the empty tail, and
  // "1:2:3" fails because the tail holds a colon.
  const size_t colon = text.find(':');
  return colon != std::string::npos && AllOf(text.substr(0, colon), ::isdigit) && AllOf(text.substr(colon + 1), ::isdigit);
}

// Exactly 64 lowercase hex characters; uppercase letters are refused.
bool IsDigest(const std::string& text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Whether `print` is that of the file `m` names, by its bytes; never for a record that
// holds none.
bool HasBytesOf(const Move& m, const EntryPrint& print) {
  return !m.digest.empty() && S_ISREG(print.kind) && print.size == m.size && print.digest == m.digest;
}

}  // namespace

// A place with nothing in it leaves back false with success; any other look failure is passed up.
// Without a digest in the record, any regular file counts as the earlier file.
FileResult IsEarlierFileBack(const std::string& keyFolder, const Move& k, bool& back) {
  back = false;
  EntryPrint print;
  if (FileResult printed = PrintOf(JoinPath(keyFolder, k.target), print, false); !printed) {
    return printed.errorNumber == ENOENT ? FileResult::Success() : printed;
  }
  back = k.digest.empty() ? S_ISREG(print.kind) : HasBytesOf(k, print);
  return FileResult::Success();
}

namespace {

// A size and a digest, as a record holds them.
bool IsSizeAndDigest(const std::string& size, const std::string& digest) {
  // Keeping the size under 19 digits keeps std::stoll in range: the largest 18-digit value is
  // below the long long maximum of about 9.2e18, so the parse cannot throw out_of_range.
  return AllOf(size, ::isdigit) && size.size() < 19 && IsDigest(digest);
}

// The staging place is checked first, and anything found there counts as Staged whatever its type.
// A missing staged file of a trial is Absent. Otherwise the key-folder place decides: bytes that
// match give InPlace, another regular file gives OtherFile, anything else gives NotAFile, and an
// empty place stays Absent.
FileResult Locate(const std::string& keyFolder, const std::string& staging, const Move& m, Where& where) {
  const std::string staged = JoinPath(staging, m.staged);
  int err = Lookup(staged);
  if (err == 0) {
    where = Where::Staged;
    return FileResult::Success();
  }
  if (err != ENOENT) return CannotLookAt(staged, err);
  where = Where::Absent;
  // A trial made no new file, so whatever stands under the name is not the run's.
  if (!m.made) return FileResult::Success();
  const std::string target = JoinPath(keyFolder, m.target);
  EntryPrint print;
  // A link there is no file of the run's, whatever it leads to.
  if (FileResult printed = PrintOf(target, print, false); !printed) {
    return printed.errorNumber == ENOENT ? FileResult::Success() : printed;
  }
  where = HasBytesOf(m, print) ? Where::InPlace : S_ISREG(print.kind) ? Where::OtherFile : Where::NotAFile;
  return FileResult::Success();
}

// fsync of `fd`, the file at `path`: a step of the file seam. 0, or the error number.
int SyncStep(int fd, const std::string& path) {
  // The seam check runs first, so a seam-reported error takes effect without any fsync.
  if (int err = file_seam::Check(FileStep::Sync, path)) return err;
  return ::fsync(fd) == 0 ? 0 : errno;
}

// The new file moved back to its place in the staging folder is checked once more: one
// swapped in the moment of the move goes back where it stood.
FileResult MoveNewFileBack(const std::string& keyFolder, const std::string& staging, const Move& m) {
  // The rename back is checked after the fact: if the staged place then holds other bytes, that
  // file is renamed back to the target and the failure names the target with EEXIST.
  const std::string target = JoinPath(keyFolder, m.target);
  const std::string staged = JoinPath(staging, m.staged);
  if (FileResult back = RenameToNewName(target, staged); !back) return back;
  EntryPrint print;
  if (FileResult printed = PrintOf(staged, print, false); !printed) return printed;
  if (HasBytesOf(m, print)) return FileResult::Success();
  if (FileResult returned = RenameToNewName(staged, target); !returned) return returned;
  return FileResult::Failure(HeldText({target}), EEXIST);
}

}  // namespace

// lstat, not stat, so a link is reported as a link and never followed.
int Lookup(const std::string& path, struct stat& st) {
  if (int err = file_seam::Check(FileStep::Look, path)) return err;
  return ::lstat(path.c_str(), &st) == 0 ? 0 : errno;
}

int Lookup(const std::string& path) {
  struct stat st {};
  return Lookup(path, st);
}

bool IsStagingName(const std::string& name) {
  // The prefix must be followed by exactly six ASCII letters or digits, so the prefix plus
  // "a1B2c3" passes while seven characters or a "-" among them fails.
  const size_t prefix = std::strlen(kStagingPrefix);
  return name.size() == prefix + 6 && name.compare(0, prefix, kStagingPrefix) == 0 &&
         std::all_of(name.begin() + long(prefix), name.end(), [](unsigned char c) { return std::isalnum(c); });
}

// With no slash, find_last_of gives npos and npos + 1 wraps to 0, so the whole string is returned;
// "a/b/" gives "".
std::string NameIn(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

bool IsKeptName(const std::string& name) {
  // Strictly longer than the suffix, so ".kept" on its own is not a kept name.
  const std::string suffix = kKeptSuffix;
  return name.size() > suffix.size() && name.ends_with(suffix);
}

bool IsStagedFileName(const std::string& name) {
  // A suffix alone, such as ".dat" with nothing before it, matches neither the list nor endsWith.
  static const char* const kNames[] = {"secret.key", "Public.iks", "pubkeys.key", "random.bin", "bank_.iks"};
  auto endsWith = [&](const char* suffix) {
    return name.size() > std::strlen(suffix) && name.ends_with(suffix);
  };
  return IsPlainName(name) && (std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames) ||
                               endsWith("_keycard.info") || endsWith(".dat"));
}

// For example, ".random.bin.tmp-Ab12Cd" drops its leading dot and the 11-character tail, leaving
// "random.bin"; the writer's check on name and target then decides.
bool IsWrittenBeforeRecord(const std::string& name) {
  if (IsStagedFileName(name)) return true;
  // The writer's temporary file of one of them, or of the record: ".<name>.tmp-XXXXXX".
  constexpr size_t kTail = std::char_traits<char>::length(".tmp-XXXXXX");
  // The name needs at least one character between the leading dot and the tail.
  if (name.size() <= 1 + kTail) return false;
  const std::string target = name.substr(1, name.size() - 1 - kTail);
  return IsWriterTemporaryName(name, target) && (IsStagedFileName(target) || target == kRecordName);
}

// For a folder "x", the accepted names are "x_private_key.pem", "x_certificate.pem",
// "x_certificate.pfx" and the writer's temporary names of each.
bool IsCertificateFileName(const std::string& name, const std::string& folder) {
  for (const char* suffix : {"_private_key.pem", "_certificate.pem", "_certificate.pfx"}) {
    const std::string file = folder + suffix;
    if (name == file || IsWriterTemporaryName(name, file)) return true;
  }
  return false;
}

namespace {

// Whether the folder `path` holds only certificate files named after it; a failure when
// anything in it cannot be looked at.
FileResult HoldsOnlyCertificateFiles(const std::string& path, bool& only) {
  // Entries that vanish between the listing and the look are skipped. An empty folder therefore
  // ends with only set to true.
  only = false;
  std::vector<std::string> names;
  if (int err = ListFolder(path, names)) return CannotLookAt(path, err);
  for (const std::string& name : names) {
    const std::string file = JoinPath(path, name);
    struct stat st {};
    if (int err = Lookup(file, st); err != 0) {
      if (err == ENOENT) continue;
      return CannotLookAt(file, err);
    }
    // The first entry that is not a regular certificate file settles it: success, with only left
    // false.
    if (!S_ISREG(st.st_mode) || !IsCertificateFileName(name, NameIn(path))) return FileResult::Success();
  }
  only = true;
  return FileResult::Success();
}

}  // namespace

FileResult JudgeEntry(const std::string& staging, const std::string& name, bool& certificateFolderSeen,
                      Entry& entry) {
  // A regular file counts as Earlier when it has a kept name, before the staged-name check. Any
  // other regular file is Other.
  entry = Entry::Other;
  const std::string path = JoinPath(staging, name);
  struct stat st {};
  if (int err = Lookup(path, st); err != 0) {
    if (err != ENOENT) return CannotLookAt(path, err);
    entry = Entry::Gone;
    return FileResult::Success();
  }
  if (S_ISREG(st.st_mode)) {
    if (IsKeptName(name)) entry = Entry::Earlier;
    else if (IsWrittenBeforeRecord(name)) entry = Entry::New;
    return FileResult::Success();
  }
  // Once one certificate folder has been found, later folders are Other without being listed.
  if (!S_ISDIR(st.st_mode) || !IsPlainName(name) || certificateFolderSeen) return FileResult::Success();
  bool only = false;
  if (FileResult looked = HoldsOnlyCertificateFiles(path, only); !looked) return looked;
  if (only) {
    entry = Entry::CertificateFolder;
    certificateFolderSeen = true;
  }
  return FileResult::Success();
}

// The mark carries the folder's own name: "/k/.trovax-new-a1B2c3" gives
// "/k/.trovax-new-a1B2c3/.trovax-new-a1B2c3".
std::string MarkOf(const std::string& staging) { return JoinPath(staging, NameIn(staging)); }

int MakeMark(const std::string& staging) {
  const std::string mark = MarkOf(staging);
  if (int err = file_seam::Check(FileStep::Open, mark)) return err;
  const std::string text = MarkText(staging);
  // The unnamed file is skipped when file_seam::RefusesUnnamedFiles() is true, and also when this
  // open fails; either way the code falls through to the named create below.
  int fd = file_seam::RefusesUnnamedFiles() ? -1 : ::open(staging.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    const std::string unnamed = "/proc/self/fd/" + std::to_string(fd);
    if (!WriteAll(fd, text)) {
      ::close(fd);
      return errno ? errno : EIO;
    }
    // Synced before it has a name: a mark linked in is whole on disk.
    if (int err = SyncStep(fd, mark)) {
      ::close(fd);
      return err;
    }
    // The link uses the /proc/self/fd path with AT_SYMLINK_FOLLOW. If it fails, for instance
    // because a mark is already there, the named create below is tried; O_EXCL then refuses an
    // existing mark with EEXIST.
    const bool linked = ::linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, mark.c_str(), AT_SYMLINK_FOLLOW) == 0;
    ::close(fd);
    if (linked) return 0;
  }
  // O_EXCL means this step never writes over an existing file.
  fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int err = WriteAll(fd, text) ? SyncStep(fd, mark) : (errno ? errno : EIO);
  ::close(fd);
  if (err == 0) return 0;
  (void)::unlink(mark.c_str());
  return err;
}

FileResult ReadMark(const std::string& staging, bool* marked) {
  *marked = false;
  const std::string mark = MarkOf(staging);
  const std::string text = MarkText(staging);
  struct stat st {};
  if (int err = Lookup(mark, st); err != 0) return err == ENOENT ? FileResult::Success() : CannotLookAt(mark, err);
  // The size is checked before reading, so a large file under the mark's name is never read whole.
  if (!S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) != text.size()) return FileResult::Success();
  FileRead read = ReadWholeFile(mark);
  if (!read.ok) return FileResult::Failure(read.error, read.errorNumber);
  *marked = read.bytes == text;
  return FileResult::Success();
}

int RemoveMark(const std::string& staging) {
  const std::string mark = MarkOf(staging);
  const std::string text = MarkText(staging);
  struct stat st {};
  if (int err = Lookup(mark, st); err != 0) return err == ENOENT ? 0 : err;
  // A file longer than the mark, or one that is not a regular file, is left in place and 0 is
  // returned.
  if (!S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > text.size()) return 0;
  FileRead read = ReadWholeFile(mark);
  // A file gone since the look counts as removed; a failed read with errno 0 becomes EIO.
  if (!read.ok) return read.errorNumber == ENOENT ? 0 : read.errorNumber != 0 ? read.errorNumber : EIO;
  // Only the file's own bytes are compared against the start of the mark text, so an empty file or
  // just the first line also passes and is removed.
  if (text.compare(0, read.bytes.size(), read.bytes) != 0) return 0;
  return RemoveStep(mark, false);
}

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         std::none_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// The text is walked line by line, and each line must end in a newline. The flags record which
// forms of new file appear, and mixing forms is refused. Empty text leaves header true and is
// refused, as is a record with no new line at all.
std::optional<CommitRecord> ParseRecord(const std::string& text) {
  CommitRecord record;
  size_t at = 0;
  bool header = true;
  // Which forms of a new file the record holds: one version wrote the whole record.
  bool digests = false, identities = false, namesOnly = false;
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
      // With no further tab, substr with npos takes the rest of the line. An empty line therefore
      // yields one empty field and is refused by the three-field minimum.
      fields.push_back(line.substr(from, tab == std::string::npos ? tab : tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    if (fields.size() < 3 || !IsPlainName(fields[1]) || !IsPlainName(fields[2])) return std::nullopt;
    Move move{fields[1], fields[2]};
    // A kept line with the wrong field count falls through and is refused by the "new" test below.
    if (fields[0] == "kept" && (fields.size() == 3 || (fields.size() == 5 && IsSizeAndDigest(fields[3], fields[4])))) {
      if (fields.size() == 5) {
        move.size = std::stoll(fields[3]);
        move.digest = fields[4];
      }
      record.kept.push_back(std::move(move));
      continue;
    }
    if (fields[0] != "new") return std::nullopt;
    if (fields.size() == 5 && IsSizeAndDigest(fields[3], fields[4])) {
      move.size = std::stoll(fields[3]);
      move.digest = fields[4];
      digests = true;
    } else if (fields.size() == 4 && fields[3] == kNotMade) {
      move.made = false;
    } else if (fields.size() == 4 && IsIdentity(fields[3])) {
      move.identity = fields[3];
      identities = true;
    } else if (fields.size() == 3) {
      namesOnly = true;
    } else {
      return std::nullopt;
    }
    record.added.push_back(std::move(move));
  }
  // Not-made lines set none of the three flags, so a record made only of trial lines is read as
  // Digests.
  if (header || record.added.empty() || int(digests) + int(identities) + int(namesOnly) > 1) return std::nullopt;
  record.format = identities ? RecordFormat::Identities : namesOnly ? RecordFormat::NamesOnly : RecordFormat::Digests;
  return record;
}

FileResult CheckPlaces(const std::string& staging, const CommitRecord& record) {
  // Places that are missing are fine; only something present that is not a regular file refuses
  // the record.
  for (const std::vector<Move>* moves : {&record.added, &record.kept}) {
    for (const Move& m : *moves) {
      const std::string place = JoinPath(staging, m.staged);
      struct stat st {};
      if (int err = Lookup(place, st); err != 0) {
        if (err == ENOENT) continue;
        return CannotLookAt(place, err);
      }
      if (!S_ISREG(st.st_mode)) {
        return FileResult::Failure(
            FormatText(LoadResString(kTextRecordDamaged).c_str(), JoinPath(staging, kRecordName).c_str()), EBADMSG);
      }
    }
  }
  return FileResult::Success();
}

FileResult FindNewFiles(const std::string& keyFolder, const std::string& staging, const CommitRecord& record,
                        std::vector<Where>& where) {
  where.assign(record.added.size(), Where::Staged);
  for (size_t i = 0; i < record.added.size(); ++i) {
    const Move& m = record.added[i];
    if (FileResult located = Locate(keyFolder, staging, m, where[i]); !located) return located;
    if (where[i] != Where::OtherFile) continue;
    // Every earlier file was moved aside before the first new file moved in, and goes
    // back only once its new file has left the place: where it has left the staging
    // folder, the file in the place may be that earlier file, put back. It is, by its
    // bytes; under a record that holds none, it is taken for it.
    for (const Move& k : record.kept) {
      if (k.target != m.target) continue;
      const std::string aside = JoinPath(staging, k.staged);
      // Only a kept file that has already left the staging place can be the one now back in the
      // key folder; one still aside is skipped.
      int err = Lookup(aside);
      if (err != 0 && err != ENOENT) return CannotLookAt(aside, err);
      if (err != ENOENT) continue;
      bool back = true;
      if (FileResult looked = IsEarlierFileBack(keyFolder, k, back); !looked) return looked;
      if (back) where[i] = Where::EarlierBack;
    }
  }
  return FileResult::Success();
}

// Anything other than a regular file at the staged place, or a failed print, gives false. A record
// form with neither digest nor identity accepts any regular file, and an identity such as
// "2049:131" must equal the file's device and inode.
bool IsStagedNewFile(const std::string& staging, const Move& m) {
  const std::string staged = JoinPath(staging, m.staged);
  struct stat st {};
  EntryPrint print;
  if (Lookup(staged, st) != 0 || !S_ISREG(st.st_mode) || !PrintOf(staged, print)) return false;
  if (!m.digest.empty()) return HasBytesOf(m, print);
  if (!m.identity.empty()) return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) == m.identity;
  return true;
}

// Each path gets its own formatted line, joined by newlines with no trailing newline; an empty
// list gives "".
std::string HeldText(const std::vector<std::string>& held) {
  std::string text;
  for (const std::string& path : held) {
    if (!text.empty()) text += "\n";
    text += FormatText(LoadResString(kTextNotTheRunsFile).c_str(), path.c_str());
  }
  return text;
}

FileResult WriteRecord(const std::string& staging, const CommitRecord& record) {
  const std::string path = JoinPath(staging, kRecordName);
  FileResult written = WriteFileAtomically(path, Serialize(record));
  // On failure the record's path is unlinked, so a failed write leaves no record there.
  if (!written) (void)::unlink(path.c_str());
  return written;
}

FileResult MoveBack(const std::string& keyFolder, const std::string& staging, const CommitRecord& record,
                    int* moves) {
  int moved = 0;
  if (moves) *moves = 0;
  // Judged whole before anything moves: a place of a new file that holds something else
  // stops it all.
  std::vector<Where> where;
  // If any place is held, the failure lists every held target and nothing moves.
  if (FileResult located = FindNewFiles(keyFolder, staging, record, where); !located) return located;
  std::vector<std::string> held;
  for (size_t i = 0; i < record.added.size(); ++i) {
    if (IsHeld(where[i])) held.push_back(JoinPath(keyFolder, record.added[i].target));
  }
  if (!held.empty()) return FileResult::Failure(HeldText(held), EEXIST);
  // The new files are walked from last to first, and only InPlace ones move. Staged, EarlierBack
  // and Absent files stay where they are, and an empty list skips the loop.
  for (size_t i = record.added.size(); i-- > 0;) {
    if (where[i] != Where::InPlace) continue;
    if (FileResult back = MoveNewFileBack(keyFolder, staging, record.added[i]); !back) return back;
    ++moved;
  }
  std::string taken;
  // Kept files are walked from last to first. A kept file no longer aside is skipped, and one
  // whose target is taken (EEXIST) is noted in taken. Any other rename failure stops the walk.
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
  // The count is set before the sync, so moves that already happened are reported even when the
  // sync or a taken place fails.
  if (moves) *moves = moved;
  // The key folder is synced before any taken places are reported, so moves that succeeded reach
  // the disk even when the call returns a failure.
  if (FileResult synced = SyncFolder(keyFolder); !synced) return synced;
  if (!taken.empty()) return FileResult::Failure(taken, EEXIST);
  return FileResult::Success();
}

}  // namespace key_folder_record
