// Reading the head of a key file and writing key files whole.
#pragma once

#include <string_view>

#include "signature/frame/library.h"

// Reads at most `window` bytes of the file into a fresh buffer of window + 1 bytes
// (the bytes read are followed by a NUL). Returns the count read (0 for an empty
// file), ERR_NO_MEMORY, ERR_FILE_OPEN when the file cannot be opened for reading (a
// folder, FIFO or device included), or ERR_FILE_READ when a read fails.
[[nodiscard]] int ReadKeyFileWindow(const char* path, int window, OwnedBuffer& out);

// Replaces the file with `bytes` through a temporary file in the same folder (secret
// files are created 0600). Returns the count written; ERR_FILE_CREATE when the file
// cannot be created there (no such folder, a folder in its place, a folder that takes
// no new files); ERR_FILE_WRITE when writing or putting it in place fails. The old file
// stays as it was on every failure.
[[nodiscard]] int WriteKeyFile(const char* path, std::string_view bytes, bool secret);
