#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/files.h"

namespace {

std::string Reason(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err) + ".";
}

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

// Reads the whole file into `buffer` (a std::string or SecureBytes); wipes nothing
// itself, so the caller chooses a wiping buffer for secrets.
template <typename Buffer>
FileResult ReadInto(const std::string& path, Buffer& buffer) {
  // Not blocking on open: a FIFO in place of a key file would otherwise wait for a writer.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return FileResult::Failure(Reason("Cannot open the file", path, errno));
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    return FileResult::Failure(Reason("Cannot read the file", path, err));
  }
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    return FileResult::Failure("Cannot read " + path + ": it is a folder.");
  }
  // What the program reads whole (key stores, settings, deployment data) is a small
  // regular file; a device or a pipe could feed it without end.
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return FileResult::Failure("Cannot read " + path + ": it is not a regular file.");
  }
  if (st.st_size > off_t(kMaxWholeFileSize)) {
    close(fd);
    return FileResult::Failure("Cannot read " + path + ": it is too large.");
  }
  // Start from the size the file claims, and grow when it turns out longer.
  size_t capacity = st.st_size > 0 ? size_t(st.st_size) + 1 : 4096;
  size_t used = 0;
  Resize(buffer, capacity);
  for (;;) {
    if (used == buffer.size()) Resize(buffer, buffer.size() * 2);
    ssize_t got = read(fd, buffer.data() + used, buffer.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      return FileResult::Failure(Reason("Cannot read the file", path, err));
    }
    if (got == 0) break;
    used += size_t(got);
    if (used > kMaxWholeFileSize) {
      close(fd);
      return FileResult::Failure("Cannot read " + path + ": it is too large.");
    }
  }
  close(fd);
  Resize(buffer, used);
  return FileResult::Success();
}

}  // namespace

FileRead ReadWholeFile(const std::string& path) {
  FileRead result;
  FileResult status = ReadInto(path, result.bytes);
  result.ok = status.ok;
  result.error = std::move(status.error);
  if (!result.ok) result.bytes.clear();
  return result;
}

FileResult ReadSecretFile(const std::string& path, SecureBytes& out) {
  SecureBytes bytes;
  FileResult status = ReadInto(path, bytes);
  if (status.ok) {
    out = std::move(bytes);
  } else {
    out.clear();
  }
  return status;
}
