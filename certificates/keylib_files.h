// Where Keylib's files go, and how they are opened.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/atomic_file.h"

namespace Keylib {

inline constexpr mode_t kSecretFileMode = 0600;  // private key, PKCS#12
inline constexpr mode_t kPublicFileMode = 0644;  // certificate

// The folder's last component with the separator ('/' or '\') in front of it, or empty
// when the folder holds no separator.
[[nodiscard]] std::string KeyFileBase(std::string_view folder);

// The folder, a '/' and the name. The name usually starts with a separator of its own;
// the doubled separator is read as one.
[[nodiscard]] std::string KeylibFilePath(std::string_view folder, std::string_view name);

// A null folder is taken as an empty one.
[[nodiscard]] inline std::string_view FolderText(const char* folder) {
  return folder ? std::string_view(folder) : std::string_view();
}

// Opens `name` in the folder for writing through a temporary file with the mode. On
// failure appends "Error open file: ", the path and a line end to the error text.
[[nodiscard]] bool OpenKeylibFile(AtomicFileWriter& file, std::string_view folder,
                                  std::string_view name, mode_t mode, std::string& error);

}  // namespace Keylib
