// Keylib writes its files through the one atomic writer of the base library; this is
// the write-failure seam its tests have used, put on the base library's seam.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "base/atomic_file.h"
#include "base/file_failure_seam.h"

namespace Keylib {

// Writes to files whose path ends with `path_suffix` fail once `after_bytes` bytes of
// that file are written (0: the first write fails), like a full disk.
struct WriteFailure {
  std::string path_suffix;
  size_t after_bytes = 0;
};

inline void SetWriteFailureForTesting(std::optional<WriteFailure> failure) {
  if (!failure) {
    SetFileFailurePlan(std::nullopt);
    return;
  }
  SetFileFailurePlan(FileFailurePlan{.failAfterBytes = static_cast<long long>(failure->after_bytes),
                                     .pathSuffix = failure->path_suffix});
}

}  // namespace Keylib
