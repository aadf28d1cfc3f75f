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
// The look also keeps what each entry was (its print: kind, size and bytes; for a link,
// its text and what it leads to), so that a step that acts on the folder later, after a
// question was open, acts only on the very entries the look saw (StillAsFound).
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/files.h"

// What an entry of a folder is known again by: its kind, its size and the SHA-256 of its
// bytes (for a link, of the text it holds). A link is known by what it leads to as well:
// the file behind it is written through it, so that file, rewritten or come since, is a
// change of the link. What the user can lose is bytes, so inode numbers and times decide
// nothing: FAT and exFAT do not keep inode numbers, and a file rewritten in place, or a
// copy put over it, can carry the times of the file before.
struct EntryPrint {
  mode_t kind = 0;  // S_IFREG, S_IFLNK, ...: what lstat gives
  long long size = 0;
  std::string digest;  // lower-case hex; empty for an entry that is neither file nor link
  // For a link, the entry at the end of its chain of links, known in the same way; kind 0
  // where it names nothing (and for an entry that is no link).
  mode_t targetKind = 0;
  long long targetSize = 0;
  std::string targetDigest;

  bool operator==(const EntryPrint&) const = default;
};

// The print of the entry at `path`, read through once (a look, and a step of the file
// seam). Only regular files are read, never blocking: a FIFO or a device, in the folder
// or behind a link, is never read. A failure names the path (the link, where the file it
// leads to cannot be read); its error number is ENOENT when nothing is there. Without
// `throughLink`, a link is known by its text alone, for a caller to whom any link is
// only what is no file.
[[nodiscard]] FileResult PrintOf(const std::string& path, EntryPrint& print, bool throughLink = true);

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

  // Whether the folder still holds what the look found under each of `names`: an entry
  // of the same spelling and print, and no second spelling; or, where the look found
  // nothing, nothing in any spelling. An entry gone since is no change: nothing of the
  // user's stands in the way. Otherwise the failure (error number ESTALE) is the whole
  // message for the user, naming what appeared or was changed since; `changed` then
  // holds that entry's name.
  [[nodiscard]] FileResult StillAsFound(const std::vector<std::string>& names, std::string* changed = nullptr) const;
  // Whether the entry at `path` (the one found under `name`, moved since) is the entry
  // the look found there; a failure when it cannot be looked at.
  [[nodiscard]] FileResult IsAsFound(std::string_view name, const std::string& path, bool& same) const;
  // The failure StillAsFound gives for `entry`, a name in the folder.
  [[nodiscard]] FileResult ChangedSince(const std::string& entry) const;
  // What the look found under `name`, by its print: the bytes of a file moved aside are
  // known by it; none where it found nothing.
  [[nodiscard]] std::optional<EntryPrint> PrintFound(std::string_view name) const;
  // The permission bits of the file the look found under `name`, for a file written in
  // its place that keeps them; none where it found no file.
  [[nodiscard]] std::optional<mode_t> Mode(std::string_view name) const;

 private:
  enum class Kind { Missing, File, LinkToFile, LinkToNothing };
  struct Found {
    std::string asked;
    std::string onDisk;
    Kind kind = Kind::Missing;
    EntryPrint print{};  // the entry itself; a link with what it leads to
    mode_t mode = 0;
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

// The names of `folder`'s entries, in order, or the error number of the listing: a step
// of the file seam, a read of the folder (a removal's listing is a step of its own kind).
[[nodiscard]] int ListFolder(const std::string& folder, std::vector<std::string>& names,
                             FileStep step = FileStep::Read);
