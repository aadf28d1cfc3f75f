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

// Reads the whole file into `buffer` (any type with resize/data/size); wipes nothing
// itself, so the caller chooses a wiping buffer for secrets.
template <typename Buffer>
FileResult ReadInto(const std::string& path, Buffer& buffer) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
  // Start from the size the file claims, and grow when it turns out longer.
  size_t capacity = st.st_size > 0 ? size_t(st.st_size) + 1 : 4096;
  size_t used = 0;
  buffer.resize(capacity);
  for (;;) {
    if (used == buffer.size()) buffer.resize(buffer.size() * 2);
    ssize_t got = read(fd, buffer.data() + used, buffer.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      return FileResult::Failure(Reason("Cannot read the file", path, err));
    }
    if (got == 0) break;
    used += size_t(got);
  }
  close(fd);
  buffer.resize(used);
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
