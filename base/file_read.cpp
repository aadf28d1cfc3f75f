#include "base/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_failure_seam.h"
#include "base/file_texts.h"

namespace {

// Sizes a buffer. SecureBytes copies its old bytes on resizing, which the memory
// functions refuse to do from or to an empty buffer, so empty ends are handled here.
void Resize(std::string& buffer, size_t size) { buffer.resize(size); }
void Resize(SecureBytes& buffer, size_t size) {
  if (size == 0) {
    buffer.clear();
  } else if (buffer.empty()) {
    buffer = SecureBytes(size);
  } else {
    buffer.resize(size);
  }
}

// Reads the file into `buffer` (a std::string or SecureBytes); a file of more than
// `limit` bytes is refused. Wipes nothing itself, so the caller chooses a wiping buffer
// for secrets.
template <typename Buffer>
FileResult ReadInto(const std::string& path, Buffer& buffer, size_t limit) {
  int fd = -1;
  off_t size = 0;
  FileResult opened = OpenRegularFile(path, fd, size);
  if (!opened) return opened;
  auto tooLarge = [&]() {
    ::close(fd);
    return FileFailure(file_text::kCannotReadFile, path, EFBIG);
  };
  if (size > off_t(limit)) return tooLarge();
  // Start from the size the file claims, and grow when it turns out longer (the files
  // of /proc claim none).
  size_t capacity = size > 0 ? size_t(size) + 1 : 4096;
  if (capacity > limit + 1) capacity = limit + 1;
  size_t used = 0;
  Resize(buffer, capacity);
  for (;;) {
    if (used == buffer.size()) Resize(buffer, buffer.size() * 2);
    size_t room = buffer.size() - used;
    if (room > limit + 1 - used) room = limit + 1 - used;
    ssize_t got = ReadSomeBytes(fd, buffer.data() + used, room, path);
    if (got < 0) {
      int err = errno;
      ::close(fd);
      return FileFailure(file_text::kCannotReadFile, path, err);
    }
    if (got == 0) break;
    used += size_t(got);
    if (used > limit) return tooLarge();
  }
  ::close(fd);
  Resize(buffer, used);
  return FileResult::Success();
}

}  // namespace

FileResult OpenRegularFile(const std::string& path, int& fd, off_t& size) {
  fd = -1;
  size = 0;
  if (int err = file_seam::Check(FileStep::Open, path))
    return FileFailure(file_text::kCannotReadFile, path, err);
  // Not blocking on open: a FIFO in place of a key file would otherwise wait for a writer.
  int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (opened < 0) return FileFailure(file_text::kCannotReadFile, path, errno);
  struct stat st {};
  if (::fstat(opened, &st) != 0) {
    int err = errno;
    ::close(opened);
    return FileFailure(file_text::kCannotReadFile, path, err);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(opened);
    return FileFailureNaming(file_text::kIsAFolder, path, EISDIR);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(opened);
    return FileFailureNaming(file_text::kNotARegularFile, path, EINVAL);
  }
  fd = opened;
  size = st.st_size;
  return FileResult::Success();
}

ssize_t ReadSomeBytes(int fd, void* data, size_t size, const std::string& path) {
  if (int err = file_seam::Check(FileStep::Read, path)) {
    errno = err;
    return -1;
  }
  for (;;) {
    ssize_t got = ::read(fd, data, size);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

FileRead ReadWholeFile(const std::string& path) {
  FileRead result;
  FileResult status = ReadInto(path, result.bytes, kMaxWholeFileSize);
  result.ok = status.ok;
  result.error = std::move(status.error);
  result.errorNumber = status.errorNumber;
  if (!result.ok) result.bytes.clear();
  return result;
}

FileResult ReadSecretFile(const std::string& path, SecureBytes& out) {
  SecureBytes bytes;
  FileResult status = ReadInto(path, bytes, kMaxWholeFileSize);
  if (status.ok) {
    out = std::move(bytes);
  } else {
    out.clear();
  }
  return status;
}
