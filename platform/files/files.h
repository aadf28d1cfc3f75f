// Files and folders for everything that keeps keys or user data: paths joined with '/'
// and folders made. Whole-file reads and the atomic writer come from the base library
// (base/file_read.h, base/atomic_file.h) and are reached through this header as well.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/atomic_file.h"
#include "base/file_failure_seam.h"
#include "base/file_read.h"
#include "base/file_result.h"
#include "base/secure_buffer.h"

// "folder" + "/" + "name", with exactly one '/' between them; an empty folder gives the
// name alone.
[[nodiscard]] std::string JoinPath(std::string_view folder, std::string_view name);

// Whether two file names name one file on a file system that ignores letter case, as
// the one the key folders were made on does: character for character, each taken as its
// capital letter (upper_case.h: Latin, Greek and Cyrillic letters), so names of
// different length in bytes can be one name. Bytes that are no UTF-8 compare as they
// are, and never equal a letter.
[[nodiscard]] bool SameNameIgnoringCase(std::string_view a, std::string_view b);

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

