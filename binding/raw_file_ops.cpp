#include "binding/raw_file_ops.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

namespace {

RawFileOps& Current() {
  static RawFileOps ops = SystemRawFileOps();
  return ops;
}

}  // namespace

RawFileOps SystemRawFileOps() {
  RawFileOps ops;
  ops.open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); };
  ops.write = [](int fd, const void* data, size_t size) { return ::write(fd, data, size); };
  ops.fsync = [](int fd) { return ::fsync(fd); };
  ops.close = [](int fd) { return ::close(fd); };
  ops.rename = [](const char* from, const char* to) { return std::rename(from, to); };
  return ops;
}

const RawFileOps& CurrentRawFileOps() { return Current(); }

ScopedRawFileOps::ScopedRawFileOps(RawFileOps ops) : previous_(std::exchange(Current(), std::move(ops))) {}

ScopedRawFileOps::~ScopedRawFileOps() { Current() = std::move(previous_); }
