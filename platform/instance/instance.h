// The single-instance lock (a named mutex on the system the program came from) and the
// per-user temporary folder.
#pragma once

#include <string>
#include <string_view>

// The base of the per-user temporary folders, with a trailing '/': XDG_RUNTIME_DIR when
// set (it is the user's own), else TMPDIR, else /tmp.
[[nodiscard]] std::string UserTempBase();

// The per-user temporary folder of that name: `UserTempBase()` + name, where a base
// other than XDG_RUNTIME_DIR is shared between users and so gets "-<uid>" after the
// name. With a trailing '/'.
[[nodiscard]] std::string UserTempFolderPath(std::string_view name);

enum class InstanceState {
  First,          // this copy holds the lock now
  AlreadyRunning, // another copy of this user holds it
  Unavailable,    // the lock file cannot be used (not ours, not creatable)
};

// Holds the lock for as long as the object lives; the system releases it when the
// process ends, however it ends.
class SingleInstanceLock {
 public:
  // Takes the lock "<name>" of this user: a lock file beside the temporary folders.
  explicit SingleInstanceLock(std::string_view name);
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  InstanceState state() const { return state_; }
  bool first() const { return state_ == InstanceState::First; }
  const std::string& path() const { return path_; }

 private:
  InstanceState state_ = InstanceState::Unavailable;
  std::string path_;
  int fd_ = -1;
};

// Creates the per-user temporary folder (mode 0700) when missing; refuses a path that
// exists as something else, as a link, or belongs to another user. Empty on failure.
[[nodiscard]] std::string CreateUserTempFolder(std::string_view name);
