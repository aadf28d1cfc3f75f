// Whole-file reading and writing, file and folder tests, folder creation and the
// search for a key-card file, as the sheet, the pages and the runs use them.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/files.h"

// The whole file as text; "" when it cannot be read (the same as an empty file).
[[nodiscard]] std::string ReadFileToString(const std::string& path);

// Replaces the file with `data` through the atomic writer: the old file stays whole
// unless every byte of the new one reached the disk. The result names the failure.
[[nodiscard]] FileResult WriteStringToFile(const std::string& path, std::string_view data,
                                           WriteOptions options = {});

// A file a run writes in its key folder, through the atomic writer, under the lock of
// the folder the write lands in (LockForWrite: the run's own, unless the file is a link
// into another folder, and what an interrupted write of the same file left there goes).
// A folder another run works in is refused with the lock's message.
[[nodiscard]] FileResult WriteRunFile(const std::string& path, std::string_view data);

// A readable file; a folder is not a file.
[[nodiscard]] bool FileExists(const std::string& path);

// Creates every missing folder of `path`, the upper ones first; a present folder is
// fine. An empty path, or a folder that cannot be made, is a failure naming it.
[[nodiscard]] FileResult CreateDirectoryPath(const std::string& path);

// The first "*.dat" file (by name, ignoring case in the extension) of the current
// directory with its full path, or "". Folders are skipped; the names are sorted so the
// choice never depends on the directory's order.
[[nodiscard]] std::string FindKeyCardFile();
