// One run at a time works in a folder. A run takes the folder's lock before it looks at
// the folder's keys and holds it until it ends; the commit of a key set and the recovery
// of one take it as well. The lock is an flock on the folder itself: it leaves no file
// behind, and the system releases it when the process ends, however it ends.
//
// Within this process the lock on a folder is one: a second FolderLock on the same
// folder (by any path to it) shares the first, so the steps of a run can each make sure
// of it. Another process finds the folder locked and is refused at once, not made to
// wait behind a run that may sit on a question for as long as its user likes.
#pragma once

#include <string>

class FolderLock {
 public:
  FolderLock() = default;
  // Takes the lock on `folder` without waiting; check Held().
  explicit FolderLock(const std::string& folder);
  ~FolderLock();
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  bool Held() const { return held_; }
  // Why the lock is not held, as the message for the user: another run works in the
  // folder, or the folder cannot be opened.
  const std::string& Error() const { return error_; }

 private:
  void Release();

  bool held_ = false;
  unsigned long long device_ = 0;
  unsigned long long inode_ = 0;
  std::string error_;
};

// Makes ready for a write of `path` by one of ours, through the atomic writer or a
// library that uses it: takes the lock of the folder the write lands in (the path's own
// folder, or the folder of the file its link names), and once it is held removes the
// temporary files that an interrupted write of the same file left there. Within this
// process the lock is the run's own when the run holds that folder; a folder another
// run works in is refused, and nothing is removed.
[[nodiscard]] FolderLock LockForWrite(const std::string& path);
