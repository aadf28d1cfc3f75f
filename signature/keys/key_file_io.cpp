#include "signature/keys/key_file_io.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files/files.h"

namespace {

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

int ReadKeyFileWindow(const char* path, int window, OwnedBuffer& out) {
  out.Allocate(window + 1);
  if (out.empty()) return ERR_NO_MEMORY;
  if (!path) return ERR_FILE_OPEN;
  // Only a regular file, opened without blocking: a FIFO in its place would otherwise
  // keep the caller waiting for a writer.
  int fd = -1;
  off_t size = 0;
  if (!OpenRegularFile(path, fd, size)) return ERR_FILE_OPEN;
  int count = 0;
  while (count < window) {
    ssize_t got = ReadSomeBytes(fd, out.data() + count, static_cast<size_t>(window - count), path);
    if (got < 0) {
      // Part of a file is no file: what was read must not pass for the whole.
      ::close(fd);
      return ERR_FILE_READ;
    }
    if (got == 0) break;
    count += static_cast<int>(got);
  }
  ::close(fd);
  return count;
}

int WriteKeyFile(const char* path, std::string_view bytes, bool secret) {
  if (!path || !*path) return ERR_FILE_CREATE;
  const std::string target(path);
  const std::string folder = FolderOf(target);
  if (target.back() == '/' || IsDirectory(target) || !IsDirectory(folder) ||
      ::access(folder.c_str(), W_OK | X_OK) != 0)
    return ERR_FILE_CREATE;
  WriteOptions options;
  options.secret = secret;
  if (!WriteFileAtomically(target, bytes, options)) return ERR_FILE_WRITE;
  return static_cast<int>(bytes.size());
}
