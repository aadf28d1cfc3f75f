// Another run of the program in a folder: a process of its own that holds the folder's
// lock, as a second copy of the program (another account's, say) would, until the
// object goes.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "app/helpers/folder_lock.h"

class OtherRun {
 public:
  explicit OtherRun(const std::string& folder) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) throw std::runtime_error("pipe");
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      close(toChild[1]);
      close(fromChild[0]);
      FolderLock lock(folder);
      char c = lock.Held() ? 'y' : 'n';
      (void)!write(fromChild[1], &c, 1);
      (void)!read(toChild[0], &c, 1);  // until the test closes its end
      _exit(0);
    }
    close(toChild[0]);
    close(fromChild[1]);
    tell_ = toChild[1];
    char c = 0;
    held_ = read(fromChild[0], &c, 1) == 1 && c == 'y';
    close(fromChild[0]);
  }
  ~OtherRun() {
    close(tell_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  OtherRun(const OtherRun&) = delete;
  OtherRun& operator=(const OtherRun&) = delete;

  // Whether it holds the folder's lock.
  bool Held() const { return held_; }

 private:
  pid_t pid_ = -1;
  int tell_ = -1;
  bool held_ = false;
};
