#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/files/files.h"

namespace {

// Bytes the failure seam still lets through; negative while no seam is set.
std::atomic<long long> g_bytesBeforeFailure{-1};

std::string Reason(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err) + ".";
}

unsigned CurrentUmask() {
  // Reading the mask through umask() would change it for every thread for a moment;
  // the kernel reports it in the process status instead.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return unsigned(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  return 022;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void SyncFolder(const std::string& folder) {
  // Makes the rename itself durable; the new file is already in place, so a failure
  // here changes nothing the caller could act on.
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)fsync(fd);
    close(fd);
  }
}

}  // namespace

WriteFailureSeam::WriteFailureSeam(size_t bytes) { g_bytesBeforeFailure = (long long)bytes; }
WriteFailureSeam::~WriteFailureSeam() { g_bytesBeforeFailure = -1; }

FileResult WriteAllBytes(int fd, const void* data, size_t size, const std::string& path) {
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    size_t chunk = size - done;
    long long allowed = g_bytesBeforeFailure.load();
    if (allowed >= 0 && (unsigned long long)allowed < chunk) chunk = size_t(allowed);
    if (chunk == 0) return FileResult::Failure(Reason("Cannot write the file", path, ENOSPC));
    ssize_t wrote = write(fd, bytes + done, chunk);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return FileResult::Failure(Reason("Cannot write the file", path, errno));
    }
    if (wrote == 0) return FileResult::Failure(Reason("Cannot write the file", path, EIO));
    if (allowed >= 0) g_bytesBeforeFailure -= wrote;
    done += size_t(wrote);
  }
  return FileResult::Success();
}

FileResult WriteFileAtomically(const std::string& path, std::string_view bytes,
                               WriteOptions options) {
  if (path.empty() || path.back() == '/') return FileResult::Failure("No file name was given.");
  if (IsDirectory(path)) return FileResult::Failure("Cannot write " + path + ": it is a folder.");

  mode_t mode = 0600;
  if (!options.secret) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      mode = st.st_mode & 07777;
    } else {
      mode = 0666 & ~CurrentUmask();
    }
  }

  std::string folder = FolderOf(path);
  std::string pattern = JoinPath(folder, "." + BaseNameOf(path) + ".tmp-XXXXXX");
  int fd = mkostemp(pattern.data(), O_CLOEXEC);  // created 0600
  if (fd < 0) return FileResult::Failure(Reason("Cannot create a file in the folder", folder, errno));

  auto fail = [&](FileResult result) {
    if (fd >= 0) close(fd);
    unlink(pattern.c_str());
    return result;
  };
  if (!options.secret && fchmod(fd, mode) != 0) {
    return fail(FileResult::Failure(Reason("Cannot set the permissions of", path, errno)));
  }
  FileResult written = WriteAllBytes(fd, bytes.data(), bytes.size(), path);
  if (!written) return fail(written);
  if (fsync(fd) != 0) return fail(FileResult::Failure(Reason("Cannot write the file", path, errno)));
  int closed = close(fd);
  fd = -1;
  if (closed != 0) return fail(FileResult::Failure(Reason("Cannot write the file", path, errno)));
  if (rename(pattern.c_str(), path.c_str()) != 0) {
    return fail(FileResult::Failure(Reason("Cannot replace the file", path, errno)));
  }
  SyncFolder(folder);
  return FileResult::Success();
}
