#include "binding/key_hard_anchor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "binding/anchor_cipher.h"
#include "base/atomic_file.h"
#include "base/file_read.h"

namespace {

const char* Shown(const char* path) { return path ? path : ""; }

// Key files are a few kilobytes; anything this large is no key file and is refused
// rather than read into memory.
constexpr off_t kMaxKeyFileSize = 64 << 20;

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
  int fd = -1;
  off_t size = 0;
  FileResult opened = path ? OpenRegularFile(path, fd, size) : FileResult::Failure("", ENOENT);
  if (!opened) {
    FormatError("RawGetFile: error open file \"%s\" for read. errorno:%d", Shown(path),
                opened.errorNumber);
    return std::nullopt;
  }
  if (size <= 0) {
    ::close(fd);
    FormatError("RawGetFile: file \"%s\" is empty.", path);
    return std::nullopt;
  }
  if (size > kMaxKeyFileSize) {
    ::close(fd);
    FormatError("RawGetFile: error read file \"%s\"", path);
    return std::nullopt;
  }
  SecureBytes bytes(static_cast<size_t>(size));
  size_t have = 0;
  while (have < bytes.size()) {
    ssize_t got = ReadSomeBytes(fd, bytes.data() + have, bytes.size() - have, path);
    if (got <= 0) break;
    have += static_cast<size_t>(got);
  }
  ::close(fd);
  if (have < bytes.size()) {
    FormatError("RawGetFile: error read file \"%s\"", path);
    return std::nullopt;
  }
  return bytes;
}

int KeyHardAnchor::RawSetFile(const char* path, const void* data, int length) {
  return RawSetFile(path, data, length, nullptr);
}

int KeyHardAnchor::RawSetFile(const char* path, const void* data, int length,
                              const std::function<FileResult(const std::string&)>& verify) {
  if (path == nullptr || length < 0 || (data == nullptr && length > 0)) {
    FormatError("RawSetFile: error open file \"%s\" for write. error:%d", Shown(path), EINVAL);
    return -1;
  }
  WriteOptions options;
  options.secret = true;
  bool checkFailed = false;
  if (verify) {
    options.verify = [&verify, &checkFailed](const std::string& written) {
      FileResult checked = verify(written);
      checkFailed = !checked.ok;
      return checked;
    };
  }
  AtomicFileWriter file;
  FileResult result = file.Open(path, options);
  if (!result) {
    FormatError("RawSetFile: error open file \"%s\" for write. error:%d", path, result.errorNumber);
    return -1;
  }
  result = file.Write(data, static_cast<size_t>(length));
  if (result) result = file.Commit();
  if (checkFailed) {
    // The file does not read back; the check's reason is the whole message.
    lastError = result.error;
    return kNotReadBack;
  }
  if (!result) {
    FormatError("RawSetFile: error write to file \"%s\". error:%d", path, result.errorNumber);
    return -2;
  }
  return 0;
}

int KeyHardAnchor::WriteAnchoredText(const char* path, const char* text, size_t length,
                                     const std::function<std::string(std::string_view)>& opens) {
  std::string why;
  std::optional<std::string> anchored =
      length > static_cast<size_t>(INT32_MAX)
          ? std::nullopt
          : MakeAnchoredText(text, static_cast<int>(length), &why);
  if (!anchored) {
    FormatError("Error call Anchored. str is ampty. The machine identity cannot be formed: %s.",
                why.c_str());
    return kNotFormed;
  }
  // Before the new file replaces the old one it is read back and deciphered under an
  // identity formed afresh: a file this computer could not open again is never put in
  // place of a key it can open.
  const std::string_view expected(text, length);
  auto readsBack = [expected, &opens](const std::string& written) -> FileResult {
    SecureBytes bytes;
    FileResult read = ReadSecretFile(written, bytes);
    if (!read) return FileResult::Failure("Error call Anchored. " + read.error);
    std::string reason;
    AnchoredFileText back = DecodeAnchoredFile(bytes.data(), bytes.size(), &reason);
    if (!reason.empty()) {
      return FileResult::Failure(
          "Error call Anchored. The machine identity cannot be formed again: " + reason + ".");
    }
    if (!back.wasAnchored || back.text.view() != expected) {
      return FileResult::Failure(
          "Error call Anchored. The anchored file does not read back on this computer.");
    }
    if (opens) {
      if (std::string why = opens(back.text.view()); !why.empty()) return FileResult::Failure(why);
    }
    return FileResult::Success();
  };
  int rc = RawSetFile(path, anchored->data(), static_cast<int>(anchored->size()), readsBack);
  OPENSSL_cleanse(anchored->data(), anchored->size());
  return rc;
}

std::optional<AnchoredFileText> KeyHardAnchor::ReadAnchoredFile(const char* path) {
  std::optional<SecureBytes> bytes = RawGetFile(path);
  if (!bytes) return std::nullopt;
  std::string why;
  AnchoredFileText text = DecodeAnchoredFile(bytes->data(), bytes->size(), &why);
  // The text is then empty and the key library refuses it; the reason stays here.
  if (!why.empty()) FormatError("The machine identity cannot be formed: %s.", why.c_str());
  return text;
}

int KeyHardAnchor::AnchorFile(const char* path) {
  if (!enabled) return 0;
  std::optional<AnchoredFileText> file = ReadAnchoredFile(path);
  if (!file) return -1;
  if (file->wasAnchored) return 0;
  int rc = WriteAnchoredText(path, reinterpret_cast<const char*>(file->text.data()),
                             file->text.size());
  return rc == kNotFormed || rc == kNotReadBack ? -1 : rc;
}
