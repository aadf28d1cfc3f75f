// Changes a user makes to a file while a run has a question open: its bytes in place, to
// its own size, with its times put back, or a copy renamed over it. A run knows a file by
// its kind, size and bytes; these show that neither its identity on disk nor its times
// decide.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

inline struct stat LookAt(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

inline bool SameTime(const struct stat& a, const struct stat& b) {
  return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Gives the file at `path` the times `from` holds.
inline void KeepTimes(const std::string& path, const struct stat& from) {
  const struct timespec times[2] = {from.st_atim, from.st_mtim};
  EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Writes `bytes` into the file at `path` itself, as an editor that saves in place does:
// the same file on disk, with new contents and a new time of change.
inline void WriteInPlace(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size())) << path;
  ::close(fd);
}

// Writes `bytes`, as many as the file holds, into the file at `path` itself: the same
// file of the same size, and only its time of change tells it changed. (Written again
// should the clock not have moved on since the file's last write.)
inline void RewriteInPlace(const std::string& path, const std::string& bytes) {
  const struct stat before = LookAt(path);
  ASSERT_EQ(size_t(before.st_size), bytes.size());
  for (int tries = 0; SameTime(LookAt(path), before); ++tries) {
    ASSERT_LT(tries, 1000) << "the time of change of " << path << " does not move on";
    if (tries > 0) usleep(2000);
    WriteInPlace(path, bytes);
  }
  ASSERT_EQ(LookAt(path).st_ino, before.st_ino);
}

// Renames a file of the user's over the one at `path`: a copy of `bytes`, of the same
// size, with the file's times kept, as a restore from a backup makes it.
inline void RenameACopyOver(const std::string& path, const std::string& bytes) {
  const struct stat before = LookAt(path);
  ASSERT_EQ(size_t(before.st_size), bytes.size());
  const std::string copy = std::filesystem::path(path).parent_path().string() + "/restored copy";
  WriteFileBytes(copy, bytes);
  KeepTimes(copy, before);
  std::filesystem::rename(copy, path);
  const struct stat after = LookAt(path);
  ASSERT_NE(after.st_ino, before.st_ino);
  ASSERT_TRUE(SameTime(after, before));
}

// Removes the file at `path` and writes `bytes` there anew, as a program that saves by
// removing first does. A file system that hands a freed inode number to the next file
// made in the folder (ext4 gives out the lowest free one) gives the new file the old
// number, which is tried a few times: true when it did, so a test can show that the
// number decides nothing. Others (tmpfs counts numbers up) never hand one back.
inline bool RemoveAndWriteAnew(const std::string& path, const std::string& bytes) {
  const ino_t before = LookAt(path).st_ino;
  for (int tries = 0; tries < 20; ++tries) {
    std::filesystem::remove(path);
    WriteFileBytes(path, bytes);
    if (LookAt(path).st_ino == before) return true;
  }
  return false;
}

// Whether the file system of `path` hands freed inode numbers back (the ext family).
inline bool HandsBackInodeNumbers(const std::string& path) {
  struct statfs fs {};
  return ::statfs(path.c_str(), &fs) == 0 && fs.f_type == 0xEF53;
}
