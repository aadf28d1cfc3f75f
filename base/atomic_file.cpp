/*
 * Writes a file through a temporary file made beside its target. Open follows links to the real
 * file, picks the mode and creates the temporary file. Write sends every byte, and Commit syncs,
 * closes, verifies, renames over the target and syncs the folder. A writer holds one open
 * temporary file at a time (fd_, temporary_). A failed write is remembered in failed_ until Commit
 * or Discard, and Discard or the destructor removes an uncommitted temporary file. Each step first
 * asks file_seam::Check, which can return an error in place of the real call.
 */
#include "base/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "base/file_failure_seam.h"
#include "base/file_texts.h"
#include "base/texts.h"

namespace {

// The text names both paths and the system's text for `err`, and the number is kept in the result.
FileResult MoveFailure(const std::string& from, const std::string& to, int err) {
  return FileResult::Failure(FormatText(BaseText(file_text::kCannotMove).c_str(), from.c_str(), to.c_str(),
                                        SystemErrorText(err).c_str()),
                             err);
}

mode_t CurrentUmask() {
  // Reading the mask through umask() would change it for every thread for a moment;
  // the kernel reports it in the process status instead.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The value after "Umask:" is octal: "Umask:\t0022" gives 022, since strtoul skips the tab.
    if (line.rfind("Umask:", 0) == 0) return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  // With no readable status line, the usual default is assumed.
  return 022;
}

std::string FolderOf(const std::string& path) {
  // "a.txt" gives ".", "/a" gives "/", and "/x/y" gives "/x".
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Folders on some file systems cannot be synced at all; that is no failure of the write.
bool FolderSyncUnsupported(int err) { return err == EINVAL || err == ENOTSUP || err == EROFS; }

// The rename and the folder sync, each one step of the seam counted on `seamPath`: 0 or
// the error number.
int RenameStep(const std::string& from, const std::string& to, const std::string& seamPath) {
  // An error from the seam stands in for the rename, which is then not attempted.
  int err = file_seam::Check(FileStep::Rename, seamPath);
  if (err == 0 && ::rename(from.c_str(), to.c_str()) != 0) err = errno;
  return err;
}

int SyncFolderStep(const std::string& folder, const std::string& seamPath) {
  int err = file_seam::Check(FileStep::SyncFolder, seamPath);
  int dir = err ? -1 : ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that takes new files but cannot be listed cannot be opened to sync it.
  if (!err && dir < 0 && errno != EACCES) err = errno;
  if (dir >= 0) {
    // The folder is closed whether or not the sync worked.
    if (::fsync(dir) != 0 && !FolderSyncUnsupported(errno)) err = errno;
    ::close(dir);
  }
  return err;
}

}  // namespace

// ".key.tmp-a1B2c3" against "key": the size is 15, the last six characters are "a1B2c3", the base
// is the three characters from 1, "key", and ".tmp-" follows it.
bool IsWriterTemporaryName(std::string_view name, std::string_view target) {
  constexpr std::string_view kMark = ".tmp-";
  constexpr size_t kUnique = 6;  // mkostemp's XXXXXX
  if (name.size() < 1 + kMark.size() + kUnique || name.front() != '.') return false;
  const std::string_view unique = name.substr(name.size() - kUnique);
  const std::string_view base = name.substr(1, name.size() - 1 - kMark.size() - kUnique);
  if (name.substr(1 + base.size(), kMark.size()) != kMark) return false;
  for (char c : unique) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return !base.empty() && base == target;
}

void RemoveInterruptedWrites(const std::string& path) {
  std::string target;
  // The temporary files sit beside the real file, so links are resolved first; if that fails,
  // nothing is removed.
  if (!ResolveWriteTarget(path, target)) return;
  const std::string folder = FolderOf(target);
  const std::string name = BaseNameOf(target);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsWriterTemporaryName(entry->d_name, name)) continue;
    // A link or a folder of that name is nobody's temporary file.
    const std::string temporary = folder + "/" + entry->d_name;
    struct stat st {};
    if (::lstat(temporary.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::unlink(temporary.c_str());
  }
  ::closedir(dir);
}

FileResult RenameToNewName(const std::string& from, const std::string& to) {
  int err = file_seam::Check(FileStep::Rename, to);
  // RENAME_NOREPLACE makes the kernel refuse an existing name in the same call as the rename.
  if (err == 0 && ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    err = errno;
    // A file system without the flag: the name is looked at first.
    if (err == EINVAL) {
      struct stat st {};
      // On the fallback, any entry counts as taken, even a dangling link, because lstat does not
      // follow it.
      err = ::lstat(to.c_str(), &st) == 0 ? EEXIST : (::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno);
    }
  }
  if (err != 0) return MoveFailure(from, to, err);
  return FileResult::Success();
}

FileResult RenameFile(const std::string& from, const std::string& to) {
  // The seam counts the step on the destination name.
  if (int err = RenameStep(from, to, to)) return MoveFailure(from, to, err);
  return FileResult::Success();
}

FileResult SyncFolder(const std::string& folder) {
  if (int err = SyncFolderStep(folder, folder)) return FileFailure(file_text::kCannotSyncFolder, folder, err);
  return FileResult::Success();
}

FileResult ResolveWriteTarget(const std::string& path, std::string& target) {
  target = path;
  // After 40 links the result is ELOOP, naming the path as given.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    // A missing file ends the chain with success, so a dangling link yields the path it names.
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return FileResult::Success();
    std::string link(size_t(PATH_MAX), '\0');
    ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
    if (n < 0) return FileFailure(file_text::kCannotFollowLink, target, errno);
    // readlink adds no terminator; a result that fills the whole buffer may be cut off.
    if (size_t(n) >= link.size()) return FileFailure(file_text::kCannotFollowLink, target, ENAMETOOLONG);
    link.resize(size_t(n));
    // A relative link is read from the link's own folder: "/a/b" pointing to "c" gives "/a/c".
    target = (link.empty() || link[0] == '/') ? link : FolderOf(target) + "/" + link;
  }
  return FileFailure(file_text::kCannotFollowLink, path, ELOOP);
}

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      options_(std::move(other.options_)),
      fd_(std::exchange(other.fd_, -1)),
      written_(other.written_),
      failed_(other.failed_) {}

AtomicFileWriter& AtomicFileWriter::operator=(AtomicFileWriter&& other) noexcept {
  if (this != &other) {
    // Any file this writer still had open is dropped before it takes the other's.
    Discard();
    path_ = std::move(other.path_);
    target_ = std::move(other.target_);
    temporary_ = std::exchange(other.temporary_, {});
    options_ = std::move(other.options_);
    fd_ = std::exchange(other.fd_, -1);
    written_ = other.written_;
    failed_ = other.failed_;
  }
  return *this;
}

FileResult AtomicFileWriter::Open(const std::string& path, WriteOptions options) {
  // Reopening drops an uncommitted file first.
  Discard();
  if (path.empty() || path.back() == '/') return FileResult::Failure(BaseText(file_text::kNoName), EINVAL);
  std::string target;
  if (FileResult resolved = ResolveWriteTarget(path, target); !resolved) return resolved;
  struct stat old {};
  bool replacing = ::stat(target.c_str(), &old) == 0;
  if (replacing && S_ISDIR(old.st_mode)) {
    return FileFailureNaming(file_text::kIsAFolder, path, EISDIR);
  }
  // An explicit mode wins over `secret`, and `secret` keeps 0600. Otherwise a regular file's mode
  // is kept, or a new file gets 0666 less the umask: 0644 under umask 022.
  mode_t mode = 0600;
  if (options.mode) {
    mode = *options.mode & 07777;
  } else if (!options.secret) {
    mode = (replacing && S_ISREG(old.st_mode)) ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());
  }

  // This runs before the new temporary file exists, so it cannot remove it.
  if (options.removeInterrupted) RemoveInterruptedWrites(target);
  const std::string folder = FolderOf(target);
  // The temporary file is in the target's folder, so the rename stays within one file system.
  std::string temporary = folder + "/." + BaseNameOf(target) + ".tmp-XXXXXX";
  int err = file_seam::Check(FileStep::Open, path);
  int fd = err ? -1 : ::mkostemp(temporary.data(), O_CLOEXEC);  // created 0600
  if (fd < 0) return FileFailure(file_text::kCannotCreateFile, path, err ? err : errno);
  // A failed chmod removes the temporary file, and the writer stays closed.
  if (mode != 0600 && ::fchmod(fd, mode) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    return FileFailure(file_text::kCannotCreateFile, path, err);
  }
  // Members change only after every step succeeds, so a failed Open leaves the writer closed.
  path_ = path;
  target_ = std::move(target);
  temporary_ = std::move(temporary);
  options_ = std::move(options);
  fd_ = fd;
  written_ = 0;
  failed_ = 0;
  return FileResult::Success();
}

FileResult AtomicFileWriter::Write(const void* data, size_t size) {
  if (fd_ < 0) return FileFailure(file_text::kCannotWriteFile, path_, EBADF);
  // Once a write has failed, each later Write repeats its error without writing.
  if (failed_ != 0) return FileFailure(file_text::kCannotWriteFile, path_, failed_);
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  auto fail = [&](int err) {
    failed_ = err;
    return FileFailure(file_text::kCannotWriteFile, path_, err);
  };
  while (done < size) {
    // The seam can cap a chunk; a cap of 0 acts as a full disk.
    size_t chunk = file_seam::WriteAllowance(path_, written_, size - done);
    if (chunk == 0) return fail(ENOSPC);
    int err = file_seam::Check(FileStep::Write, path_);
    if (err > 0) return fail(err);
    // kTakesNothing makes the seam act out a write that takes no bytes.
    ssize_t wrote = err == file_seam::kTakesNothing ? 0 : ::write(fd_, bytes + done, chunk);
    if (wrote < 0) {
      // An interrupted write is retried with the same chunk.
      if (errno == EINTR) continue;
      return fail(errno);
    }
    // A write that takes nothing would be tried for ever.
    if (wrote == 0) return fail(ENOSPC);
    done += size_t(wrote);
    written_ += size_t(wrote);
  }
  return FileResult::Success();
}

FileResult AtomicFileWriter::Commit() {
  if (fd_ < 0) return FileFailure(file_text::kCannotWriteFile, path_, EBADF);
  if (failed_ != 0) {
    Discard();
    return FileFailure(file_text::kCannotWriteFile, path_, failed_);
  }
  auto fail = [&](FileResult result) {
    Discard();
    return result;
  };
  int err = file_seam::Check(FileStep::Sync, path_);
  // The data is synced before the rename, so the new name never shows unsynced content.
  if (err != 0 || ::fsync(fd_) != 0)
    return fail(FileFailure(file_text::kCannotWriteFile, path_, err ? err : errno));
  err = file_seam::Check(FileStep::Close, path_);
  // fd_ is cleared before the result is checked, so Discard does not close it again.
  int closed = ::close(std::exchange(fd_, -1));
  if (err != 0 || closed != 0)
    return fail(FileFailure(file_text::kCannotWriteFile, path_, err ? err : errno));
  if (options_.verify) {
    // The check reads the closed, complete temporary file. Its failure discards that file and
    // leaves the target as it was.
    if (FileResult checked = options_.verify(temporary_); !checked) return fail(checked);
  }
  if ((err = RenameStep(temporary_, target_, path_)) != 0) {
    return fail(FileFailure(file_text::kCannotReplaceFile, path_, err));
  }
  // The temporary name no longer exists, so a later Discard must not unlink it.
  temporary_.clear();

  // The rename is durable only once the folder's entry is on disk.
  const std::string folder = FolderOf(target_);
  // The new file is already in place here, so it is kept; only the folder's failure is reported.
  if ((err = SyncFolderStep(folder, path_)) != 0) {
    return FileResult::Failure(FormatText(BaseText(file_text::kFolderNotSynced).c_str(), path_.c_str(),
                                          folder.c_str(), SystemErrorText(err).c_str()),
                               err);
  }
  return FileResult::Success();
}

void AtomicFileWriter::Discard() {
  // Discard can be called any number of times: both steps clear what they release.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

FileResult WriteFileAtomically(const std::string& path, std::string_view bytes,
                               WriteOptions options) {
  AtomicFileWriter writer;
  if (FileResult opened = writer.Open(path, std::move(options)); !opened) return opened;
  if (FileResult written = writer.Write(bytes.data(), bytes.size()); !written) {
    // An explicit Discard removes the partial file at once rather than in the destructor.
    writer.Discard();
    return written;
  }
  return writer.Commit();
}
