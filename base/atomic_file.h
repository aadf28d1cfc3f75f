// The one way files that hold keys or user data are written: into a temporary file in
// the same folder, every write checked, the file synced, renamed over the target, and
// the folder synced, so a failed write never leaves a half-written file behind and the
// old file stays as it was until the new one is complete.
//
// A target that is a symbolic link is followed to the file it names, which is written
// in its own folder; the link stays a link.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_result.h"

struct WriteOptions {
  // Secret files are created 0600 whatever the umask.
  bool secret = false;
  // The mode asked for; without one (and without `secret`) a file keeps the mode of
  // the file it replaces, or gets 0666 less the umask when new.
  std::optional<mode_t> mode{};
  // Run on the complete, synced temporary file before it replaces the target; a
  // failure stops the write there and leaves the old file.
  std::function<FileResult(const std::string& temporaryPath)> verify{};
  // The caller holds the lock that every writer of ours takes before writing this file,
  // so a temporary file of an earlier write of it is abandoned (that write was killed)
  // and is removed first (RemoveInterruptedWrites).
  bool removeInterrupted = false;
};

class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  ~AtomicFileWriter();  // an uncommitted file is removed
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&& other) noexcept;

  // Creates the temporary file beside the target.
  [[nodiscard]] FileResult Open(const std::string& path, WriteOptions options = {});
  // Writes all the bytes; a short write is retried, a write of nothing is a failure.
  [[nodiscard]] FileResult Write(const void* data, size_t size);
  // Syncs and closes the temporary file, runs the check, renames it over the target
  // and syncs the folder. After a failed write it only discards.
  [[nodiscard]] FileResult Commit();
  void Discard();

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;    // as the caller named it
  std::string target_;  // the file replaced: the path, or what its link names
  std::string temporary_;
  WriteOptions options_;
  int fd_ = -1;
  size_t written_ = 0;
  int failed_ = 0;  // the error number of a failed write; a later call repeats it
};

// Open, Write and Commit in one.
[[nodiscard]] FileResult WriteFileAtomically(const std::string& path, std::string_view bytes,
                                             WriteOptions options = {});

// The steps the writer takes after its writes, for callers that move finished files
// themselves (a set of key files replaced as one). Both are steps of the failure seam.
//
// Renames `from` over `to`; the step is counted on `to`.
[[nodiscard]] FileResult RenameFile(const std::string& from, const std::string& to);
// Renames `from` (a file or a folder) to `to` only while nothing is there: an entry of
// that name, even an empty folder, is never replaced (EEXIST). Counted as a rename.
[[nodiscard]] FileResult RenameToNewName(const std::string& from, const std::string& to);
// Syncs `folder` so that the renames into and out of it reach the disk. A file system
// that cannot sync folders at all is no failure.
[[nodiscard]] FileResult SyncFolder(const std::string& folder);

// The file a write of `path` replaces: the path itself, or, while it is a symbolic
// link, the file the link names (relative links read from the link's folder). A link
// that names a missing file gives that file's path.
[[nodiscard]] FileResult ResolveWriteTarget(const std::string& path, std::string& target);

// Whether `name` is that of a temporary file the writer makes beside a file named
// `target`: ".<target>.tmp-" and six letters or digits.
[[nodiscard]] bool IsWriterTemporaryName(std::string_view name, std::string_view target);

// Removes the temporary files that earlier writes of `path` (of the file its link names,
// when it is a link) left beside it: only regular files named as the writer names its
// temporary files for that one file. For a caller that holds the lock every writer of
// ours takes before writing the file, and then writes it, through this writer or a
// library that uses it; any other file of the folder, whatever its name, stays.
void RemoveInterruptedWrites(const std::string& path);
