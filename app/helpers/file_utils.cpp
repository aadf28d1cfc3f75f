/*
 * Thin wrappers over the platform file layer: whole-file reading, atomic writing, file and folder
 * tests, folder creation and a scan of the current directory for a ".dat" key card. WriteRunFile
 * alone adds a step, taking the folder lock before it writes.
 */
#include "app/helpers/file_utils.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "app/helpers/folder_lock.h"
#include "base/file_texts.h"
#include "base/texts.h"

std::string ReadFileToString(const std::string& path) {
  FileRead read = ReadWholeFile(path);
  return read.ok ? std::move(read.bytes) : std::string();
}

FileResult WriteStringToFile(const std::string& path, std::string_view data,
                             WriteOptions options) {
  return WriteFileAtomically(path, data, options);
}

FileResult WriteRunFile(const std::string& path, std::string_view data) {
  const FolderLock lock = LockForWrite(path);
  // The lock stays in scope until the atomic write returns, so the whole write happens under it;
  // the lock is released when the function exits.
  if (!lock.Held()) return FileResult::Failure(lock.Error());
  return WriteFileAtomically(path, data);
}

bool FileExists(const std::string& path) {
  // An empty path is refused before any system call. A folder fails IsRegularFile, and an
  // unreadable file fails the access check.
  return !path.empty() && IsRegularFile(path) && access(path.c_str(), R_OK) == 0;
}

FileResult CreateDirectoryPath(const std::string& path) {
  if (path.empty()) return FileResult::Failure(BaseText(file_text::kNoName), EINVAL);
  return CreateFolders(path);
}

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

bool HasDatExtension(const std::string& name) {
  // At least one character must come before the extension, so a bare ".dat" (4 characters) is not
  // taken.
  if (name.size() < 5) return false;
  std::string tail = name.substr(name.size() - 4);
  // Only ASCII capitals are lowered, so "KEY.DAT" matches.
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return tail == ".dat";
}

}  // namespace

std::string FindKeyCardFile() {
  std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
  if (!cwd) return {};
  std::string folder(cwd.get());
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return {};
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir.get())) {
    std::string name(entry->d_name);
    if (HasDatExtension(name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string path = JoinPath(folder, name);
    // A folder named like "a.dat" is passed over, and the next sorted name is tried.
    if (!IsDirectory(path)) return path;
  }
  return {};
}
