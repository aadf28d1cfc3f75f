#include "app/helpers/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>

#include "app/helpers/run_helpers.h"
#include "platform/files/files.h"
#include "platform/resources/string_table.h"

namespace {

enum : unsigned {
  kTextAnotherRun = 465,
  kTextCannotLock = 466,
};

// The folders this process holds, by process, device and inode, with the descriptor
// whose flock holds each and the number of FolderLocks that share it. A child forked
// while this process holds a folder inherits the table, but is another process: it finds
// none of the entries of its parent's and takes the lock for itself, or is refused.
struct Holding {
  int fd = -1;
  int users = 0;
};
using FolderId = std::tuple<pid_t, unsigned long long, unsigned long long>;

std::mutex& TableMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<FolderId, Holding>& Table() {
  static std::map<FolderId, Holding> table;
  return table;
}

// A file system that cannot lock at all (some network file systems refuse flock on a
// folder): no run of ours can lock there, so the run goes on as it did before locks.
bool LockingUnsupported(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == EINVAL || err == EBADF; }

}  // namespace

FolderLock::FolderLock(const std::string& folder) {
  const char* name = folder.c_str();
  int fd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    error_ = FormatText(LoadResString(kTextCannotLock).c_str(), name, SystemErrorText(err).c_str());
    return;
  }
  const FolderId id{::getpid(), st.st_dev, st.st_ino};
  std::lock_guard<std::mutex> guard(TableMutex());
  auto found = Table().find(id);
  if (found != Table().end()) {
    ::close(fd);
  } else {
    // The lock is a step of the file seam, so that tests can play a file system that
    // refuses it.
    int err = file_seam::Check(FileStep::Lock, folder);
    int result = err ? -1 : 0;
    while (!err && (result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && (err = errno) == EINTR) err = 0;
    if (result != 0 && !LockingUnsupported(err)) {
      ::close(fd);
      error_ = err == EWOULDBLOCK ? FormatText(LoadResString(kTextAnotherRun).c_str(), name)
                                  : FormatText(LoadResString(kTextCannotLock).c_str(), name,
                                               SystemErrorText(err).c_str());
      return;
    }
    found = Table().emplace(id, Holding{fd, 0}).first;
  }
  ++found->second.users;
  held_ = true;
  device_ = st.st_dev;
  inode_ = st.st_ino;
}

FolderLock LockForWrite(const std::string& path) {
  std::string target;
  if (!ResolveWriteTarget(path, target)) target = path;  // the write itself says why
  // The folder by its full path, so that a message about it names it plainly (a file in
  // the current folder would otherwise be in ".").
  std::error_code ignored;
  const std::filesystem::path folder = std::filesystem::absolute(target, ignored).parent_path();
  FolderLock lock(folder.empty() ? "." : folder.string());
  if (lock.Held()) RemoveInterruptedWrites(path);
  return lock;
}

FolderLock::~FolderLock() { Release(); }

FolderLock::FolderLock(FolderLock&& other) noexcept
    : held_(std::exchange(other.held_, false)),
      device_(other.device_),
      inode_(other.inode_),
      error_(std::move(other.error_)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    Release();
    held_ = std::exchange(other.held_, false);
    device_ = other.device_;
    inode_ = other.inode_;
    error_ = std::move(other.error_);
  }
  return *this;
}

void FolderLock::Release() {
  if (!std::exchange(held_, false)) return;
  std::lock_guard<std::mutex> guard(TableMutex());
  auto found = Table().find({::getpid(), device_, inode_});
  if (found == Table().end() || --found->second.users > 0) return;
  ::close(found->second.fd);  // closing releases the flock
  Table().erase(found);
}
