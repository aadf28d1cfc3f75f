// Small reads of sysfs and procfs attribute files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The whole file, at most `limit` bytes of it; nullopt when it cannot be opened or read.
std::optional<std::string> ReadAttributeFile(const std::filesystem::path& path,
                                             size_t limit = 65536);

// The text without leading and trailing white space (and without trailing NUL bytes,
// which some attributes pad with).
std::string TrimAttribute(std::string_view text);

// A sysfs attribute read and trimmed; empty when the file is missing.
std::string ReadTrimmedAttribute(const std::filesystem::path& path);
