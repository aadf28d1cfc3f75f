#include "certificates/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <utility>

namespace Keylib {
namespace {

std::mutex g_failure_mutex;
std::optional<WriteFailure> g_failure;

// How many bytes of `path` may still be written before the seam fails the write.
std::optional<size_t> WriteLimit(const std::string& path, size_t written) {
  std::lock_guard lock(g_failure_mutex);
  if (!g_failure) return std::nullopt;
  const std::string& suffix = g_failure->path_suffix;
  if (path.size() < suffix.size() ||
      path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return std::nullopt;
  }
  return g_failure->after_bytes > written ? g_failure->after_bytes - written : 0;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The rename is only durable once the folder's entry is on disk; a folder that cannot
// be synced (some file systems refuse) does not make the write fail.
void SyncFolder(const std::string& path) {
  const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  (void)::fsync(dir);
  ::close(dir);
}

}  // namespace

void SetWriteFailureForTesting(std::optional<WriteFailure> failure) {
  std::lock_guard lock(g_failure_mutex);
  g_failure = std::move(failure);
}

AtomicFile::~AtomicFile() { Discard(); }

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      written_(other.written_),
      path_(std::move(other.path_)),
      temp_path_(std::move(other.temp_path_)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    Discard();
    fd_ = std::exchange(other.fd_, -1);
    written_ = other.written_;
    path_ = std::move(other.path_);
    temp_path_ = std::move(other.temp_path_);
  }
  return *this;
}

bool AtomicFile::Open(const std::string& path, mode_t mode) {
  Discard();
  std::string temp = path + ".tmp-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // created 0600
  if (fd < 0) return false;
  if (::fchmod(fd, mode) != 0) {
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  fd_ = fd;
  written_ = 0;
  path_ = path;
  temp_path_ = std::move(temp);
  return true;
}

bool AtomicFile::Write(const void* data, size_t size) {
  if (fd_ < 0) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    size_t chunk = size;
    if (const auto limit = WriteLimit(path_, written_)) {
      if (*limit == 0) {
        errno = ENOSPC;
        return false;
      }
      chunk = std::min(chunk, *limit);
    }
    const ssize_t n = ::write(fd_, bytes, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
    written_ += static_cast<size_t>(n);
  }
  return true;
}

bool AtomicFile::Commit() {
  if (fd_ < 0) return false;
  const bool synced = ::fsync(fd_) == 0;
  const bool closed = ::close(std::exchange(fd_, -1)) == 0;
  if (!synced || !closed || ::rename(temp_path_.c_str(), path_.c_str()) != 0) {
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
    return false;
  }
  temp_path_.clear();
  SyncFolder(path_);
  return true;
}

void AtomicFile::Discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temp_path_.empty()) {
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
  }
}

}  // namespace Keylib
