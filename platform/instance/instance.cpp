#include "platform/instance/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files/files.h"

namespace {

const char* RuntimeDir() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  return (dir && dir[0] == '/') ? dir : nullptr;
}

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// A name in the temporary base that is this user's even where the base is shared.
std::string UserName(std::string_view name) {
  std::string result(name);
  if (!RuntimeDir()) result += "-" + std::to_string(getuid());
  return result;
}

}  // namespace

std::string UserTempBase() {
  if (const char* dir = RuntimeDir()) return WithSlash(dir);
  const char* tmp = std::getenv("TMPDIR");
  if (tmp && tmp[0] == '/') return WithSlash(tmp);
  return "/tmp/";
}

std::string UserTempFolderPath(std::string_view name) {
  return WithSlash(UserTempBase() + UserName(name));
}

std::string CreateUserTempFolder(std::string_view name) {
  std::string path = UserTempFolderPath(name);
  std::string folder = path.substr(0, path.size() - 1);
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return {};
  return path;
}

SingleInstanceLock::SingleInstanceLock(std::string_view name) {
  path_ = UserTempBase() + UserName(name) + ".lock";
  fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return;
  struct stat st;
  // A lock file planted by another user in a shared folder must not keep us out or in.
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
    close(fd_);
    fd_ = -1;
    return;
  }
  while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    state_ = (errno == EWOULDBLOCK) ? InstanceState::AlreadyRunning : InstanceState::Unavailable;
    close(fd_);
    fd_ = -1;
    return;
  }
  state_ = InstanceState::First;
}

SingleInstanceLock::~SingleInstanceLock() {
  if (fd_ >= 0) close(fd_);
}
