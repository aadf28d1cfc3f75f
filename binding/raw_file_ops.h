// The system calls through which key files are written. Tests put failing ones in
// place to see that a failed write is reported and leaves the old file.
#pragma once

#include <sys/types.h>

#include <functional>

struct RawFileOps {
  std::function<int(const char* path, int flags, mode_t mode)> open;
  std::function<ssize_t(int fd, const void* data, size_t size)> write;
  std::function<int(int fd)> fsync;
  std::function<int(int fd)> close;
  std::function<int(const char* from, const char* to)> rename;
};

// The calls in force: the system's own unless a test replaced them.
const RawFileOps& CurrentRawFileOps();

// The system's open, write, fsync, close and rename.
RawFileOps SystemRawFileOps();

class ScopedRawFileOps {
 public:
  explicit ScopedRawFileOps(RawFileOps ops);
  ~ScopedRawFileOps();
  ScopedRawFileOps(const ScopedRawFileOps&) = delete;
  ScopedRawFileOps& operator=(const ScopedRawFileOps&) = delete;

 private:
  RawFileOps previous_;
};
