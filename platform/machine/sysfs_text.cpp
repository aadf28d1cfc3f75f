#include "platform/machine/sysfs_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

void ProbeFailures::Add(const std::string& source, int error) {
  reasons_.push_back("cannot read " + source + ": " + std::strerror(error));
}

std::string ProbeFailures::Text() const {
  std::string text;
  for (const std::string& reason : reasons_) {
    if (!text.empty()) text += "; ";
    text += reason;
  }
  return text;
}

bool SourceIsMissing(int error) { return error == ENOENT || error == ENOTDIR; }

std::optional<std::string> ReadAttributeFile(const std::filesystem::path& path, size_t limit,
                                             ProbeFailures* failures) {
  auto failed = [&](int error) -> std::optional<std::string> {
    if (failures && !SourceIsMissing(error)) failures->Add(path.string(), error);
    return std::nullopt;
  };
  // Not blocking on open, and only regular files: a FIFO or device planted in the tree
  // would otherwise hold the reader.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return failed(errno);
  struct stat st {};
  int error = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (error != 0) {
    ::close(fd);
    return failed(error);
  }
  std::string text;
  char chunk[4096];
  while (text.size() < limit) {
    ssize_t got = ::read(fd, chunk, sizeof(chunk));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = errno;
      ::close(fd);
      return failed(error);
    }
    if (got == 0) break;
    text.append(chunk, static_cast<size_t>(got));
  }
  ::close(fd);
  if (text.size() > limit) text.resize(limit);
  return text;
}

namespace {
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\0';
}
}  // namespace

std::string TrimAttribute(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string ReadTrimmedAttribute(const std::filesystem::path& path, ProbeFailures* failures) {
  auto text = ReadAttributeFile(path, 65536, failures);
  return text ? TrimAttribute(*text) : std::string();
}
