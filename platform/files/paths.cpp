#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "platform/files/files.h"

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : char(c); };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty()) return std::string(name);
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string WrittenFileName(std::string_view name) {
  if (SameNameIgnoringCase(name, "public.iks")) return "Public.iks";
  return std::string(name);
}

std::string FileInFolder(std::string_view folder, std::string_view name) {
  std::string exact = JoinPath(folder, name);
  if (PathExists(exact)) return exact;
  std::string folderPath = folder.empty() ? std::string(".") : std::string(folder);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folderPath.c_str()), closedir);
  if (dir) {
    // The entry that sorts first wins, so the answer does not depend on the order the
    // file system lists the folder in.
    std::string best;
    while (const dirent* entry = readdir(dir.get())) {
      std::string_view entryName(entry->d_name);
      if (SameNameIgnoringCase(entryName, name) && (best.empty() || entryName < best)) {
        best = entryName;
      }
    }
    if (!best.empty()) return JoinPath(folder, best);
  }
  return JoinPath(folder, WrittenFileName(name));
}

bool PathExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
