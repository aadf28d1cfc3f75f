// A folder that takes nothing new, as on a full disk or a read-only mount, or a file that
// cannot be renamed, removed or changed: the file system's immutable flag is set on it
// while the object lives. Nothing can be made, renamed or removed in such a folder, and
// such a file cannot be moved, even by root. Where the file system or the account cannot
// set the flag, Set() is false and the test skips.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

class ImmutableFlag {
 public:
  ~ImmutableFlag() {
    if (set_) (void)Flag(false);
  }
  ImmutableFlag(const ImmutableFlag&) = delete;
  ImmutableFlag& operator=(const ImmutableFlag&) = delete;

  bool Set() const { return set_; }

 protected:
  // `openFlags` says what the path must be: O_DIRECTORY for a folder.
  ImmutableFlag(std::string path, int openFlags) : path_(std::move(path)), openFlags_(openFlags) { set_ = Flag(true); }

 private:
  bool Flag(bool on) {
    int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | openFlags_);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
  }

  std::string path_;
  int openFlags_;
  bool set_ = false;
};

class ImmutableFolder : public ImmutableFlag {
 public:
  explicit ImmutableFolder(std::string folder) : ImmutableFlag(std::move(folder), O_DIRECTORY) {}
};

class ImmutableFile : public ImmutableFlag {
 public:
  explicit ImmutableFile(std::string file) : ImmutableFlag(std::move(file), 0) {}
};
