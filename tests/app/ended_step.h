// An operation ended at one of its file steps, as a kill would end it, in a child process
// that says which step it was (StepNamed) before it ends: for tests that end an operation
// at each of its steps in turn and name the step each kill fell on.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "base/file_failure_seam.h"
#include "tests/app/step_names.h"

struct EndedStep {
  int status = -1;    // the child's exit status: 0 when it got past its last step; -1
                      // when it cannot be told
  std::string named;  // the step the kill fell on, its paths under the folder named
  bool Ended() const { return status == kSeamEndedProcess; }
};

// Runs `op` in a child process with `plan` in force, ended at its step `plan.failAtStep`
// (its beforeStep is the kill); paths are named under `folder`.
inline EndedStep EndAtStep(FileFailurePlan plan, const std::string& folder, const std::function<void()>& op) {
  EndedStep result;
  int told[2];
  if (::pipe(told) != 0) return result;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(told[0]);
    plan.beforeStep = [&] {
      const std::string name = StepNamed(FileFailureStep(), folder);
      (void)!::write(told[1], name.data(), name.size());
      ::_exit(kSeamEndedProcess);
    };
    SetFileFailurePlan(plan);
    op();
    ::_exit(0);
  }
  ::close(told[1]);
  char buffer[512];
  for (ssize_t got; (got = ::read(told[0], buffer, sizeof buffer)) > 0;) result.named.append(buffer, size_t(got));
  ::close(told[0]);
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}
