#include "binding/key_hard_anchor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "binding/anchor_cipher.h"
#include "binding/raw_file_ops.h"

namespace {

const char* Shown(const char* path) { return path ? path : ""; }

// Key files are a few kilobytes; anything this large is no key file and is refused
// rather than read into memory.
constexpr off_t kMaxKeyFileSize = 64 << 20;

// A name beside the target that no other writer uses: the target's name, the process
// and a counter.
std::string TemporaryNameFor(const std::string& path, int attempt) {
  static std::atomic<unsigned> counter{0};
  return path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(attempt);
}

// Makes the rename itself durable; a folder that cannot be synced changes nothing.
void SyncFolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

KeyHardAnchor::KeyHardAnchor(bool enabled) : enabled(enabled) {}

KeyHardAnchor::~KeyHardAnchor() = default;

void KeyHardAnchor::FormatError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int needed = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (needed > 0) {
    std::vector<char> text(static_cast<size_t>(needed) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    lastError.assign(text.data(), static_cast<size_t>(needed));
  }
  va_end(again);
}

std::optional<SecureBytes> KeyHardAnchor::RawGetFile(const char* path) {
  int fd = path ? ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
  int error = path ? errno : ENOENT;
  struct stat info {};
  if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    fd = -1;
    error = EISDIR;
  }
  if (fd < 0) {
    FormatError("RawGetFile: error open file \"%s\" for read. errorno:%d", Shown(path), error);
    return std::nullopt;
  }
  if (info.st_size <= 0) {
    ::close(fd);
    FormatError("RawGetFile: file \"%s\" is empty.", Shown(path));
    return std::nullopt;
  }
  if (info.st_size > kMaxKeyFileSize) {
    ::close(fd);
    FormatError("RawGetFile: error read file \"%s\"", Shown(path));
    return std::nullopt;
  }
  SecureBytes bytes(static_cast<size_t>(info.st_size));
  size_t have = 0;
  while (have < bytes.size()) {
    ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += static_cast<size_t>(got);
  }
  ::close(fd);
  if (have < bytes.size()) {
    FormatError("RawGetFile: error read file \"%s\"", Shown(path));
    return std::nullopt;
  }
  return bytes;
}

int KeyHardAnchor::RawSetFile(const char* path, const void* data, int length) {
  const RawFileOps& ops = CurrentRawFileOps();
  if (path == nullptr || length < 0 || (data == nullptr && length > 0)) {
    FormatError("RawSetFile: error open file \"%s\" for write. error:%d", Shown(path), EINVAL);
    return -1;
  }
  const std::string target = path;
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = TemporaryNameFor(target, attempt);
    fd = ops.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    FormatError("RawSetFile: error open file \"%s\" for write. error:%d", path, errno);
    return -1;
  }

  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t written = 0;
  bool ok = true;
  while (written < static_cast<size_t>(length)) {
    ssize_t put = ops.write(fd, bytes + written, static_cast<size_t>(length) - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      ok = false;
      break;
    }
    written += static_cast<size_t>(put);
  }
  if (ok && ops.fsync(fd) != 0) ok = false;
  int writeError = errno;
  if (ops.close(fd) != 0 && ok) {
    ok = false;
    writeError = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    FormatError("RawSetFile: error write to file \"%s\". error:%d", path, writeError);
    return -2;
  }
  if (ops.rename(temporary.c_str(), path) != 0) {
    int renameError = errno;
    ::unlink(temporary.c_str());
    FormatError("RawSetFile: error open file \"%s\" for write. error:%d", path, renameError);
    return -1;
  }
  SyncFolderOf(target);
  return 0;
}

std::optional<AnchoredFileText> KeyHardAnchor::ReadAnchoredFile(const char* path) {
  std::optional<SecureBytes> bytes = RawGetFile(path);
  if (!bytes) return std::nullopt;
  return DecodeAnchoredFile(bytes->data(), bytes->size());
}

int KeyHardAnchor::AnchorFile(const char* path) {
  if (!enabled) return 0;
  std::optional<AnchoredFileText> file = ReadAnchoredFile(path);
  if (!file) return -1;
  if (file->wasAnchored) return 0;
  if (file->text.size() > static_cast<size_t>(INT32_MAX)) {
    FormatError("Error call Anchored. str is ampty.");
    return -1;
  }
  std::optional<std::string> anchored =
      MakeAnchoredText(reinterpret_cast<const char*>(file->text.data()),
                       static_cast<int>(file->text.size()));
  if (!anchored) {
    FormatError("Error call Anchored. str is ampty.");
    return -1;
  }
  return RawSetFile(path, anchored->data(), static_cast<int>(anchored->size()));
}
