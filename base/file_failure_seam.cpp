/*
 * Holds one failure plan for the whole process behind a mutex, and tells each file step reported
 * to Check whether to go on, fail with an error number, run a one-time action first, or end the
 * process. SetFileFailurePlan puts a plan in force or removes it, and resets the step count, the
 * triggered flag and the recorded failing step, so each plan counts from zero. The query functions
 * read that state under the same lock. WriteAllowance applies the byte limit apart from the step
 * count.
 */
#include "base/file_failure_seam.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace {

struct SeamState {
  std::mutex mutex;
  std::optional<FileFailurePlan> plan;
  long long steps = 0;
  bool triggered = false;
  std::optional<FileStepTaken> failed;
};

// A function-local static, so the state is built on first use whatever order the files' statics
// start in.
SeamState& State() {
  static SeamState state;
  return state;
}

// An empty suffix matches every path; suffix ".key" matches "/a/b.key" because only the last four
// characters are compared.
bool Watches(const FileFailurePlan& plan, const std::string& path) {
  const std::string& suffix = plan.pathSuffix;
  return path.size() >= suffix.size() &&
         path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

void SetFileFailurePlan(std::optional<FileFailurePlan> plan) {
  SeamState& s = State();
  std::lock_guard lock(s.mutex);
  s.plan = std::move(plan);
  s.steps = 0;
  s.triggered = false;
  s.failed.reset();
}

bool FileFailureTriggered() {
  SeamState& s = State();
  std::lock_guard lock(s.mutex);
  return s.triggered;
}

std::optional<FileStepTaken> FileFailureStep() {
  SeamState& s = State();
  std::lock_guard lock(s.mutex);
  return s.failed;
}

long long FileFailureSteps() {
  SeamState& s = State();
  std::lock_guard lock(s.mutex);
  return s.steps;
}

namespace file_seam {

int Check(FileStep step, const std::string& path) {
  SeamState& s = State();
  std::unique_lock lock(s.mutex);
  if (!s.plan || !Watches(*s.plan, path)) return 0;
  const bool optIn =
      step == FileStep::Look || step == FileStep::Lock || step == FileStep::Remove || step == FileStep::List;
  // With onlyStep set, only that kind counts. Without it, Look, Lock, Remove and List steps return
  // before the count moves.
  if (s.plan->onlyStep ? *s.plan->onlyStep != step : optIn) return 0;
  ++s.steps;
  if (s.plan->failAtStep <= 0 || s.steps < s.plan->failAtStep) return 0;
  // Past the n-th step only a keepsFailing plan goes on failing; with failAtStep 3 and no
  // keepsFailing, step 3 alone fails.
  if (s.steps > s.plan->failAtStep && !s.plan->keepsFailing) return 0;
  if (s.plan->endsProcess) ::_exit(kSeamEndedProcess);
  s.triggered = true;
  if (!s.failed) s.failed = FileStepTaken{step, path};
  if (s.plan->beforeStep) {
    // Once, and outside the lock: what it does to the files passes the seam as well.
    const std::function<void()> act = std::move(s.plan->beforeStep);
    s.plan->beforeStep = nullptr;
    lock.unlock();
    act();
    return 0;
  }
  if (s.plan->errorNumber != 0) return s.plan->errorNumber;
  if (step != FileStep::Write) return EIO;
  return s.plan->writeTakesNothing ? kTakesNothing : ENOSPC;
}

bool RefusesUnnamedFiles() {
  SeamState& s = State();
  std::lock_guard lock(s.mutex);
  return s.plan && s.plan->noUnnamedFiles;
}

size_t WriteAllowance(const std::string& path, size_t written, size_t wanted) {
  SeamState& s = State();
  std::lock_guard lock(s.mutex);
  if (!s.plan || s.plan->failAfterBytes < 0 || !Watches(*s.plan, path)) return wanted;
  unsigned long long limit = static_cast<unsigned long long>(s.plan->failAfterBytes);
  // With a limit of 100, 90 written and 20 wanted, left is 10, so 10 bytes pass; once 100 are
  // written, left is 0 and the plan counts as triggered.
  size_t left = written >= limit ? 0 : static_cast<size_t>(limit - written);
  if (left == 0) s.triggered = true;
  return wanted < left ? wanted : left;
}

}  // namespace file_seam
