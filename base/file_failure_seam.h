// Test seam of every file read and write of the base library: the writer (temporary
// file, writes, syncs, rename), the renames and folder syncs of callers that move files
// themselves, and the readers. More kinds of step are counted only by a plan that asks
// for them alone (`onlyStep`): a look at a file (lstat) by callers that judge a folder's
// files before they move any, the lock a caller takes on a folder, the removal of a file
// or an empty folder, and the listing of a folder before its removal. While a seam lives
// it counts each step (open or create, read, write, sync, close, rename, folder sync) on
// the files it watches and fails the n-th one (or ends the process there, as a kill
// would), or fails the writes of a file once a number of its bytes are written, like a
// full disk (KeePassXC's FailDevice does the same).
//
// To try a failure at every step of an operation:
//   for (long long n = 1;; ++n) {
//     FileFailureSeam seam({.failAtStep = n});
//     bool done = Operation();
//     if (!seam.Triggered()) break;   // n is past the last step: it ran clean
//     ... check that the failure was reported and the old file is unchanged ...
//   }
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

enum class FileStep { Open, Read, Write, Sync, Close, Rename, SyncFolder, Look, Lock, Remove, List };

struct FileFailurePlan {
  long long failAtStep = 0;        // the n-th step (from 1) fails; 0: no step fails
  long long failAfterBytes = -1;   // writes to one file fail once this many of its bytes
                                   // are written; -1: never
  std::string pathSuffix{};        // only files whose path ends so; empty: every file
  bool writeTakesNothing = false;  // a failing write step returns 0 rather than an error
  bool keepsFailing = false;       // every step from the n-th on fails, as on a disk
                                   // that has gone bad
  bool endsProcess = false;        // the n-th step is not taken: the process ends there
                                   // at once, with kSeamEndedProcess, as if it were killed
  std::optional<FileStep> onlyStep{};  // only steps of this kind count; Look, Lock,
                                       // Remove and List steps count only when named here
  int errorNumber = 0;             // what a failing step gives; 0: EIO, ENOSPC for a write
  // When set, the n-th step does not fail: this runs just before it is taken, once, as
  // another process acting on the files at that very moment would; the step then goes on.
  std::function<void()> beforeStep{};
  // The file system keeps no unnamed files (FAT, exFAT): an open of one (O_TMPFILE) is
  // refused, whichever step is counted.
  bool noUnnamedFiles = false;
};

// The exit status of a process that a plan with `endsProcess` ended.
inline constexpr int kSeamEndedProcess = 86;

// Puts a plan in force, or none (nullopt), for the whole process; counting starts
// again at each call.
void SetFileFailurePlan(std::optional<FileFailurePlan> plan);
// Whether a step failed, and how many steps were counted, since the plan was set.
bool FileFailureTriggered();
long long FileFailureSteps();
// The step the plan failed, or acted before, and its path: for a test that names the
// step it means. None while no step failed.
struct FileStepTaken {
  FileStep step;
  std::string path;
};
std::optional<FileStepTaken> FileFailureStep();

class FileFailureSeam {
 public:
  explicit FileFailureSeam(FileFailurePlan plan) { SetFileFailurePlan(std::move(plan)); }
  ~FileFailureSeam() { SetFileFailurePlan(std::nullopt); }
  FileFailureSeam(const FileFailureSeam&) = delete;
  FileFailureSeam& operator=(const FileFailureSeam&) = delete;

  bool Triggered() const { return FileFailureTriggered(); }
  long long Steps() const { return FileFailureSteps(); }
  std::optional<FileStepTaken> Step() const { return FileFailureStep(); }
};

// The writes of any file fail with "No space left on device" once `bytes` bytes of that
// file have been written.
class WriteFailureSeam : public FileFailureSeam {
 public:
  explicit WriteFailureSeam(size_t bytes)
      : FileFailureSeam({.failAfterBytes = static_cast<long long>(bytes)}) {}
};

namespace file_seam {

// What Check gives for a write step that is to return 0.
inline constexpr int kTakesNothing = -1;

// Called before a step on `path`: 0 to go on, the error number to fail it with, or
// kTakesNothing.
int Check(FileStep step, const std::string& path);
// Whether the plan in force refuses unnamed files (FileFailurePlan::noUnnamedFiles).
bool RefusesUnnamedFiles();
// How many of `wanted` bytes a write may pass when `written` bytes of the file are
// already written (0: the write fails with ENOSPC).
size_t WriteAllowance(const std::string& path, size_t written, size_t wanted);

}  // namespace file_seam
