// A step of a test taken by another account, as a second user of a shared computer would
// take it: a child process drops to the account (its group too, and no others) and
// tells the test what it found through a pipe. Only root can become another account; a
// test that needs one skips otherwise.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

struct OtherAccountStep {
  int status = -1;  // the child's exit status: 0 when the step ran; -1 when it did not end
                    // by itself, 2 when it could not become the account
  std::string said;  // what the step gave back
};

// Runs `step` in a child process as `uid` (group `uid`); the child ends with _exit, so
// nothing of the test's own is torn down there.
inline OtherAccountStep AsOtherAccount(uid_t uid, const std::function<std::string()>& step) {
  OtherAccountStep result;
  int out[2];
  if (pipe(out) != 0) return result;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    close(out[0]);
    close(out[1]);
    return result;
  }
  if (child == 0) {
    close(out[0]);
    if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(2);
    const std::string said = step();
    for (size_t at = 0; at < said.size();) {
      const ssize_t n = write(out[1], said.data() + at, said.size() - at);
      if (n <= 0) _exit(3);
      at += size_t(n);
    }
    std::fflush(nullptr);
    _exit(0);
  }
  close(out[1]);
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) result.said.append(buffer, size_t(n));
  close(out[0]);
  int status = 0;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}
