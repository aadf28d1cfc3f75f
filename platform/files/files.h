// Files and folders for everything that keeps keys or user data: paths joined with '/',
// whole-file reads, and writes that go to a temporary file in the same folder and are
// renamed into place only when every byte reached the disk, so a failed write never
// leaves a half-written file behind.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "signature/frame/secure_buffer.h"

// The outcome of a file operation: ok, or a readable reason naming the path.
struct FileResult {
  bool ok = true;
  std::string error;

  explicit operator bool() const { return ok; }
  static FileResult Success() { return {}; }
  static FileResult Failure(std::string text) { return {false, std::move(text)}; }
};

// "folder" + "/" + "name", with exactly one '/' between them; an empty folder gives the
// name alone.
[[nodiscard]] std::string JoinPath(std::string_view folder, std::string_view name);

// The file named `name` in `folder` as this system looks it up: the exact name when it
// exists, else an entry whose name differs only in letter case (the key folders were
// made on a file system that ignores case), else the name as the program writes it
// ("public.iks" is written "Public.iks").
[[nodiscard]] std::string FileInFolder(std::string_view folder, std::string_view name);

// The name the program writes for a file name it reads: "Public.iks" for "public.iks"
// in any letter case; every other name stands as written.
[[nodiscard]] std::string WrittenFileName(std::string_view name);

[[nodiscard]] bool PathExists(const std::string& path);
[[nodiscard]] bool IsRegularFile(const std::string& path);  // a folder is not a file
[[nodiscard]] bool IsDirectory(const std::string& path);

// Creates every missing folder along `path`, one component at a time; absolute and
// relative paths, repeated and trailing '/' are fine. A component that exists as a
// file, or a folder that cannot be made, stops it with the reason; folders made so far
// stay. New folders get `mode` (less the umask).
[[nodiscard]] FileResult CreateFolders(const std::string& path, unsigned mode = 0777);

struct FileRead {
  bool ok = false;
  std::string bytes;
  std::string error;
};

// Files read whole are small; anything larger is refused.
inline constexpr size_t kMaxWholeFileSize = size_t(64) << 20;

// The whole file; a folder, a device or pipe, a file over kMaxWholeFileSize, a missing
// file or a read error is a failure.
[[nodiscard]] FileRead ReadWholeFile(const std::string& path);
// The same for a file that holds secrets: the bytes land in a wiping buffer.
[[nodiscard]] FileResult ReadSecretFile(const std::string& path, SecureBytes& out);

struct WriteOptions {
  // Secret files are created 0600 whatever the umask; other files keep the mode of the
  // file they replace, or get 0666 less the umask when new.
  bool secret = false;
};

// Writes `bytes` to `path` through a temporary file in the same folder: every write is
// checked, the data is flushed to the disk, then the temporary file is renamed over the
// target. On any failure the temporary file is removed and the old file stays as it was.
[[nodiscard]] FileResult WriteFileAtomically(const std::string& path, std::string_view bytes,
                                             WriteOptions options = {});

// Writes all of `size` bytes to an open descriptor, retrying short writes; the failure
// seam below applies. Errors name `path`.
[[nodiscard]] FileResult WriteAllBytes(int fd, const void* data, size_t size,
                                       const std::string& path);

// Test seam: while an object of this class lives, every write of this layer fails with
// "No space left on device" once `bytes` bytes in all have been written (KeePassXC's
// FailDevice does the same for its devices).
class WriteFailureSeam {
 public:
  explicit WriteFailureSeam(size_t bytes);
  ~WriteFailureSeam();
  WriteFailureSeam(const WriteFailureSeam&) = delete;
  WriteFailureSeam& operator=(const WriteFailureSeam&) = delete;
};
