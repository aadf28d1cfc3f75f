// Reading files that hold keys, settings and documents. Every reader opens without
// blocking and refuses anything that is not a regular file: a FIFO would keep it
// waiting for a writer, a device could feed it without end.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "base/file_result.h"
#include "base/secure_buffer.h"

// Files read whole are small; anything larger is refused.
inline constexpr size_t kMaxWholeFileSize = size_t(64) << 20;

// Opens the file for reading: a descriptor in `fd` and the file's size in `size`. A
// missing file gives the open's error; a folder EISDIR; a FIFO, device or socket
// EINVAL with "it is not a regular file". Steps go through the failure seam.
[[nodiscard]] FileResult OpenRegularFile(const std::string& path, int& fd, off_t& size);

// One read() of up to `size` bytes, through the failure seam, retried on EINTR: the
// count read, 0 at the end, -1 with errno set.
[[nodiscard]] ssize_t ReadSomeBytes(int fd, void* data, size_t size, const std::string& path);

struct FileRead {
  bool ok = false;
  std::string bytes;
  std::string error;
  int errorNumber = 0;
};

// The whole file; a folder, a device or pipe, a file over kMaxWholeFileSize, a missing
// file or a read error is a failure.
[[nodiscard]] FileRead ReadWholeFile(const std::string& path);
// The same for a file that holds secrets: the bytes land in a wiping buffer.
[[nodiscard]] FileResult ReadSecretFile(const std::string& path, SecureBytes& out);
