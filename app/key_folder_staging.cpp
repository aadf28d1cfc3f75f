/*
 * Stages new key files in a private mkdtemp folder inside the key folder. Commit renames them over
 * the live files only after every one exists, syncs the key folder and then deletes the obsolete
 * files. Because the staging folder lies inside the key folder, each rename stays on one
 * filesystem. The destructor removes whatever was not moved.
 */
#include "app/key_folder_staging.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

KeyFolderStaging::KeyFolderStaging(const std::string& keyFolder) : keyFolder_(keyFolder) {
  // mkdtemp replaces the six X's in place, so the pattern is copied into a writable, terminated
  // buffer.
  std::string pattern = JoinPath(keyFolder, ".trovax-new-XXXXXX");
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data())) {
    path_ = buffer.data();
  } else {
    error_ = "Cannot create a folder in " + keyFolder + ": " + std::strerror(errno);
  }
}

KeyFolderStaging::~KeyFolderStaging() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string KeyFolderStaging::File(const std::string& name) const { return JoinPath(path_, name); }

FileResult KeyFolderStaging::Commit(const std::vector<std::string>& names,
                                    const std::vector<std::string>& obsolete) {
  // A staging folder that could not be made reports the constructor's error.
  if (path_.empty()) return FileResult::Failure(error_);
  for (const std::string& name : names) {
    if (!IsRegularFile(File(name))) return FileResult::Failure("Missing new file " + File(name));
  }
  for (const std::string& name : names) {
    std::string target = FileInFolder(keyFolder_, name);
    if (std::rename(File(name).c_str(), target.c_str()) != 0) {
      return FileResult::Failure("Cannot move the new " + name + " into " + keyFolder_ + ": " +
                                 std::strerror(errno));
    }
  }
  // The renames are durable once the key folder itself reaches the disk.
  if (int fd = ::open(keyFolder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  for (const std::string& name : obsolete) {
    std::string old = FileInFolder(keyFolder_, name);
    // Obsolete files go only after every rename succeeded, so a failure above leaves them in
    // place.
    if (IsRegularFile(old)) std::remove(old.c_str());
  }
  return FileResult::Success();
}
