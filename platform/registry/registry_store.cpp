#include "platform/registry/registry_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/texts.h"

namespace {

enum : unsigned {
  kTextCannotRead = 493,  // %s the file's reason
  kTextDamaged = 494,     // %s the file, %u the line, %s the fault
  kTextCannotLock = 495,  // %s the lock file, %s the system's text
};

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return "/";
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

RegistryRead ReadFrom(const std::string& path) {
  RegistryRead result;
  FileRead file = ReadWholeFile(path);
  // Only a file that is not there reads as an empty registry: one that cannot be read
  // would otherwise be written over with less than it holds.
  if (!file.ok && (file.errorNumber == ENOENT || file.errorNumber == ENOTDIR)) {
    result.ok = true;
    return result;
  }
  if (!file.ok) {
    result.error = FormatText(BaseText(kTextCannotRead).c_str(), file.error.c_str());
    return result;
  }
  RegParseResult parsed = RegistryDocument::Parse(file.bytes, result.document);
  if (!parsed.ok) {
    result.error =
        FormatText(BaseText(kTextDamaged).c_str(), path.c_str(), unsigned(parsed.line), parsed.error.c_str());
    return result;
  }
  result.ok = true;
  return result;
}

// Holds an exclusive flock on the lock file while it lives.
class RegistryLock {
 public:
  explicit RegistryLock(const std::string& path) : path_(path + ".lock") {
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        error_ = errno;
        close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~RegistryLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;

  bool locked() const { return fd_ >= 0; }
  std::string error() const {
    return FormatText(BaseText(kTextCannotLock).c_str(), path_.c_str(), SystemErrorText(error_).c_str());
  }

 private:
  std::string path_;
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace

std::string RegistryFilePath() {
  const char* explicitPath = std::getenv("TROVAX_REGISTRY_FILE");
  if (explicitPath && *explicitPath) return explicitPath;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // The XDG rules ignore a relative XDG_CONFIG_HOME.
  std::string base = (config && config[0] == '/') ? std::string(config)
                                                  : JoinPath(HomeFolder(), ".config");
  return JoinPath(JoinPath(base, "trovax"), "registry.reg");
}

RegistryRead ReadRegistry() { return ReadFrom(RegistryFilePath()); }

FileResult UpdateRegistry(const std::function<void(RegistryDocument&)>& change) {
  std::string path = RegistryFilePath();
  FileResult folder = CreateFolders(FolderOf(path), 0700);
  if (!folder) return folder;
  RegistryLock lock(path);
  if (!lock.locked()) return FileResult::Failure(lock.error());
  RegistryRead current = ReadFrom(path);
  if (!current.ok) return FileResult::Failure(current.error);
  change(current.document);
  // Every write of ours holds the lock: a temporary file an earlier write left is that
  // of a killed one.
  return WriteFileAtomically(path, current.document.Serialize(), WriteOptions{.secret = true, .removeInterrupted = true});
}
