// Small reads of sysfs and procfs attribute files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The sources of the machine identity that exist but could not be read. A source that
// is missing leaves its text out, as it always will on this machine; one that fails to
// read this time would give another identity, so every such failure is kept and the
// identity is refused.
class ProbeFailures {
 public:
  void Add(const std::string& source, int error);
  bool empty() const { return reasons_.empty(); }
  // "cannot read <source>: <reason>", the failures joined with "; ".
  std::string Text() const;

 private:
  std::vector<std::string> reasons_;
};

// An error number that means the source is not there at all.
bool SourceIsMissing(int error);

// The whole file, at most `limit` bytes of it; nullopt when it is missing or cannot be
// read, the latter noted in `failures` when given.
std::optional<std::string> ReadAttributeFile(const std::filesystem::path& path,
                                             size_t limit = 65536,
                                             ProbeFailures* failures = nullptr);

// The text without leading and trailing white space (and without trailing NUL bytes,
// which some attributes pad with).
std::string TrimAttribute(std::string_view text);

// A sysfs attribute read and trimmed; empty when the file is missing or unreadable
// (noted in `failures` when given).
std::string ReadTrimmedAttribute(const std::filesystem::path& path,
                                 ProbeFailures* failures = nullptr);
