// The reasons the file layer gives (the writer, the readers, folder creation), by their
// string-table ids, so that they read in the user's language like every other text.
// Most name a path and end with the system's text for the error number.
#pragma once

#include <string>

#include "base/file_result.h"

namespace file_text {
enum : unsigned {
  kNoName = 481,              // no file or folder name
  kIsAFolder = 482,           // %s the path
  kNotARegularFile = 483,     // %s the path
  kCannotCreateFile = 484,    // %s the path, %s the system's text
  kCannotWriteFile = 485,     // the same
  kCannotReplaceFile = 486,   // the same
  kFolderNotSynced = 487,     // %s the file, %s its folder, %s the system's text
  kCannotMove = 488,          // %s from, %s to, %s the system's text
  kCannotSyncFolder = 489,    // %s the folder, %s the system's text
  kCannotFollowLink = 490,    // %s the link, %s the system's text
  kCannotReadFile = 491,      // %s the path, %s the system's text
  kCannotCreateFolder = 492,  // %s the folder, %s the system's text
};
}  // namespace file_text

// A failure with `errorNumber` whose reason is text `id` with `path` and the system's
// text for the number.
[[nodiscard]] FileResult FileFailure(unsigned id, const std::string& path, int errorNumber);
// The same for a text that names the path alone.
[[nodiscard]] FileResult FileFailureNaming(unsigned id, const std::string& path, int errorNumber);
