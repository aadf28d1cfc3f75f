// A file written beside its final place and renamed over it on Commit, so a failed write
// leaves neither a half file nor a damaged old one.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

namespace Keylib {

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();  // an uncommitted file is removed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;

  // Creates the temporary file in the folder of `path` with the given mode.
  [[nodiscard]] bool Open(const std::string& path, mode_t mode);
  [[nodiscard]] bool Write(const void* data, size_t size);
  // Flushes, closes and renames the temporary file to the path.
  [[nodiscard]] bool Commit();
  void Discard();

  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  size_t written_ = 0;
  std::string path_;
  std::string temp_path_;
};

// Test seam: writes to files whose path ends with `path_suffix` fail once `after_bytes`
// bytes of that file are written (0: the first write fails), like a full disk.
struct WriteFailure {
  std::string path_suffix;
  size_t after_bytes = 0;
};
void SetWriteFailureForTesting(std::optional<WriteFailure> failure);

}  // namespace Keylib
