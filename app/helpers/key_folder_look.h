// A run's one look at its folder. Before its first question or change a run lists the
// folder once and finds there every name it will read, replace, remove, record or
// upload, as the file system the key folders were made on finds a name: ignoring letter
// case. Every later step names the files as the look found them spelled, so the run
// replaces, uploads and records the one file that is there.
//
// Only a regular file is taken for a key file. A folder, a pipe, a socket or a device
// under one of the names, or two entries whose names differ only in case, stop the run
// before anything changes: they are the user's to sort out, and are never removed. A
// symbolic link is looked at through: a link to a file, or one that names nothing yet,
// is kept by the rules for links (a key-set commit refuses it, a single file is written
// through it); a link to anything but a file stops the run like that thing would.
//
// The look also keeps what each entry was (kind, identity, size and time of change), so
// that a step that acts on the folder later, after a question was open, acts only on
// the very entries the look saw (StillAsFound).
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/files/files.h"

class KeyFolderLook {
 public:
  KeyFolderLook() = default;
  // Lists `folder` once and finds `names` in it. Check Ok(); Error() is then the message
  // for the user, naming what stops the run.
  KeyFolderLook(std::string folder, const std::vector<std::string>& names);

  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }
  // When the look failed because something could not be looked at (the folder, or an
  // entry under one of the names): the reason alone, for a caller that names the file
  // in words of its own. Empty otherwise.
  const std::string& LookFailure() const { return lookFailure_; }
  const std::string& Folder() const { return folder_; }

  // `name` as it is spelled in the folder; as the program writes it where nothing holds
  // it (and for a name the look was not asked for).
  [[nodiscard]] std::string NameOnDisk(std::string_view name) const;
  // The path of that file in the folder.
  [[nodiscard]] std::string Path(std::string_view name) const { return JoinPath(folder_, NameOnDisk(name)); }
  // Whether an entry holds the name: a file or a link.
  [[nodiscard]] bool Exists(std::string_view name) const;
  // Whether a file holds it: a regular file, or a link to one.
  [[nodiscard]] bool HoldsFile(std::string_view name) const;
  [[nodiscard]] bool IsLink(std::string_view name) const;

  // Whether the folder still holds what the look found under each of `names`: the very
  // entry (same spelling, kind, identity, size and time of its last change) and no
  // second spelling; or, where the look found nothing, nothing in any spelling. An entry
  // gone since is no change: nothing of the user's stands in the way. Otherwise the
  // failure (error number ESTALE) is the whole message for the user, naming what came
  // or changed since. Entries are known again by what lstat gives: on a file system
  // whose clock is coarse (FAT's two seconds), a file rewritten in place to its own size
  // within one tick of the look is taken for the one the look found.
  [[nodiscard]] FileResult StillAsFound(const std::vector<std::string>& names) const;
  // Whether `st`, what lstat gives now for the entry under `name` as the look found it
  // spelled, is the entry the look found there.
  [[nodiscard]] bool IsAsFound(std::string_view name, const struct stat& st) const;
  // The failure StillAsFound gives for `entry`, a name in the folder.
  [[nodiscard]] FileResult ChangedSince(const std::string& entry) const;

 private:
  enum class Kind { Missing, File, LinkToFile, LinkToNothing };
  struct Found {
    std::string asked;
    std::string onDisk;
    Kind kind = Kind::Missing;
    struct stat seen {};  // the entry itself (a link, not what it names)
  };
  const Found* Find(std::string_view name) const;

  std::string folder_;
  std::vector<Found> found_;
  std::string error_;
  std::string lookFailure_;
};

// The entry among `entries`, the names a folder holds, that holds `name`: one of any
// kind whose name differs from it at most in letter case. Null when there is none.
[[nodiscard]] const std::string* EntryHoldingName(const std::vector<std::string>& entries, std::string_view name);

// Refuses, with the reason for the user, when `folder` holds an entry of `name`
// (EntryHoldingName): a new folder of that name would be a second spelling of it, or
// could not be put in place at all.
[[nodiscard]] FileResult RefuseTakenName(const std::string& folder, const std::string& name);

// The reason for the user when `path` cannot be looked at (lstat failed with `err`).
[[nodiscard]] FileResult CannotLookAt(const std::string& path, int err);

// The names of `folder`'s entries, in order, or the error number of the listing (a read
// of the folder, and a step of the file seam).
[[nodiscard]] int ListFolder(const std::string& folder, std::vector<std::string>& names);
