#include "app/helpers/key_folder_staging.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "app/helpers/key_folder_record.h"
#include "app/helpers/run_helpers.h"
#include "base/file_texts.h"
#include "platform/resources/string_table.h"

using namespace key_folder_record;

namespace {

enum : unsigned {
  kTextOldKeysKept = 440,
  kTextNotMovedBack = 441,
  kTextLinkedKeyFile = 467,
  kTextNotAFile = 511,
  kTextNameTaken = 514,
  kTextNewFileMissing = 516,
  kTextCannotMakeStaging = 517,
  kTextAsidePlaceTaken = 519,
  kTextNoFolderMade = 521,
  kTextNoFolderName = 523,
  kTextTrialNotMovedBack = 530,
  kTextCame = 536,
};

std::string Text(unsigned id) { return LoadResString(id); }

// The first entry of `folder` that holds one of `names` in another spelling than the
// name's own; empty when there is none.
FileResult OtherSpelling(const std::string& folder, const std::vector<std::string>& names, std::string& entry) {
  entry.clear();
  std::vector<std::string> entries;
  if (int err = ListFolder(folder, entries)) return CannotLookAt(folder, err);
  for (const std::string& found : entries) {
    for (const std::string& name : names) {
      if (found != name && SameNameIgnoringCase(found, name)) {
        entry = found;
        return FileResult::Success();
      }
    }
  }
  return FileResult::Success();
}

// The record of a commit of `names` (made in `staging` when `newFilesMade`) that
// replaces them and removes `obsolete` in `keyFolder`, the folder's files named as
// `look` found them. Every file of the folder that the commit would move is judged now,
// before anything moves: it must be the very entry the look found, and only a regular
// file is moved, never a link. A place the look found empty must still be empty in
// every spelling; `changed` names what appeared or was changed since.
FileResult PlanCommit(const std::string& keyFolder, const std::string& staging, const std::vector<std::string>& names,
                      const std::vector<std::string>& obsolete, const KeyFolderLook& look, bool newFilesMade,
                      CommitRecord& record, std::string& changed) {
  std::vector<std::string> replaced = names;
  replaced.insert(replaced.end(), obsolete.begin(), obsolete.end());
  if (FileResult unchanged = look.StillAsFound(replaced, &changed); !unchanged) return unchanged;
  for (const std::string& name : replaced) {
    const std::string target = look.NameOnDisk(name);
    bool listed =
        std::any_of(record.kept.begin(), record.kept.end(), [&](const Move& m) { return m.target == target; });
    if (listed) continue;
    const std::string path = JoinPath(keyFolder, target);
    struct stat st {};
    if (int err = Lookup(path, st); err != 0) {
      if (err == ENOENT) continue;
      return CannotLookAt(path, err);
    }
    // A link is refused in words of its own; anything else that is no file is no key
    // file, and is never moved.
    if (S_ISLNK(st.st_mode)) {
      return FileResult::Refusal(FormatText(Text(kTextLinkedKeyFile).c_str(), path.c_str(), keyFolder.c_str()), ELOOP);
    }
    if (!S_ISREG(st.st_mode)) {
      return FileResult::Refusal(FormatText(Text(kTextNotAFile).c_str(), keyFolder.c_str(), target.c_str()), EISDIR);
    }
    Move aside{target, target + kKeptSuffix};
    // Known by its bytes as the look found them: put back, it is told from a file the
    // user changed since.
    if (const std::optional<EntryPrint> print = look.PrintFound(name)) {
      aside.size = print->size;
      aside.digest = print->digest;
    }
    const std::string place = JoinPath(staging, aside.staged);
    if (int err = Lookup(place); err != ENOENT) {
      return err == 0 ? FileResult::Failure(FormatText(Text(kTextAsidePlaceTaken).c_str(), place.c_str()), EEXIST)
                      : CannotLookAt(place, err);
    }
    record.kept.push_back(std::move(aside));
  }
  for (const std::string& name : names) {
    const std::string staged = JoinPath(staging, name);
    const bool ownName = name == kRecordName || staged == MarkOf(staging);
    if (!IsPlainName(name) || ownName) {
      return FileResult::Failure(FormatText(Text(kTextNewFileMissing).c_str(), staged.c_str()), ENOENT);
    }
    Move added{look.NameOnDisk(name), name};
    added.made = newFilesMade;
    if (newFilesMade) {
      // The new file is known by its bytes from here on.
      EntryPrint print;
      FileResult printed = PrintOf(staged, print);
      if (!printed && printed.errorNumber != ENOENT) return printed;
      if (!printed || !S_ISREG(print.kind)) {
        return FileResult::Failure(FormatText(Text(kTextNewFileMissing).c_str(), staged.c_str()), ENOENT);
      }
      added.size = print.size;
      added.digest = print.digest;
    }
    record.added.push_back(std::move(added));
  }
  return FileResult::Success();
}

// Moves the old files of `record` aside. Each, once moved, must be the very entry the
// look found (it may have been swapped in the moment before the move): otherwise
// `changed` names it, and the caller moves everything back.
FileResult MoveAside(const std::string& keyFolder, const std::string& staging, const CommitRecord& record,
                     const KeyFolderLook& look, std::string& changed) {
  for (const Move& m : record.kept) {
    const std::string aside = JoinPath(staging, m.staged);
    if (FileResult moved = RenameToNewName(JoinPath(keyFolder, m.target), aside); !moved) return moved;
    bool same = false;
    if (FileResult looked = look.IsAsFound(m.target, aside, same); !looked) return looked;
    if (!same) {
      changed = m.target;
      return look.ChangedSince(m.target);
    }
  }
  return FileResult::Success();
}

// Removes `staging` once its work is done. Where that fails it stays for the next run on
// the folder, which finishes the commit its record names or removes what a run writes
// before its record; the line for the run's last box says so, and names the earlier files
// of `record` still kept in it. Either way the folder is no longer for the staging's end
// to remove (`keep`).
std::string RemoveWhenDone(const std::string& staging, const CommitRecord& record, bool& keep) {
  keep = true;
  const Removal removal = RemoveStaging(staging);
  return removal.gone ? std::string() : NotRemovedText(staging, StillKept(record, {}, removal), removal);
}

// The key folder's files that a record moves, by their names there.
std::string TargetsIn(const std::string& keyFolder, const std::vector<Move>& moves) {
  std::string paths;
  for (const Move& m : moves) paths += (paths.empty() ? "" : ", ") + JoinPath(keyFolder, m.target);
  return paths;
}

}  // namespace

KeyFolderStaging::KeyFolderStaging(const std::string& keyFolder, const std::string& filesFolder)
    : keyFolder_(keyFolder), lock_(keyFolder) {
  if (!lock_.Held()) {
    error_ = lock_.Error();
    return;
  }
  std::string pattern = JoinPath(keyFolder, std::string(kStagingPrefix) + "XXXXXX");
  if (!::mkdtemp(pattern.data())) {
    error_ = FormatText(Text(kTextCannotMakeStaging).c_str(), keyFolder.c_str(), SystemErrorText(errno).c_str());
    return;
  }
  // The mark, before anything else: a folder of ours cut short before it has one is
  // empty, and goes as such.
  if (int err = MakeMark(pattern); err != 0) {
    error_ = FormatText(Text(kTextCannotMakeStaging).c_str(), keyFolder.c_str(), SystemErrorText(err).c_str());
    (void)::rmdir(pattern.c_str());
    return;
  }
  path_ = pattern;
  if (filesFolder.empty()) {
    files_ = path_;
    return;
  }
  std::string files = JoinPath(path_, filesFolder);
  if (!IsPlainName(filesFolder) || filesFolder == kRecordName || filesFolder == NameIn(path_)) {
    error_ = FormatText(Text(kTextNoFolderName).c_str(), files.c_str());
  } else if (::mkdir(files.c_str(), 0777) != 0) {  // the mode any folder of ours gets, less the umask
    error_ = FormatText(Text(file_text::kCannotCreateFolder).c_str(), files.c_str(), SystemErrorText(errno).c_str());
  } else {
    files_ = files;
  }
}

KeyFolderStaging::~KeyFolderStaging() {
  // A staging folder left here, after a commit that was moved back or none at all, holds
  // only what the run wrote (and a record whose files are all back): a removal that fails
  // loses nothing, and the next run removes the rest without a word.
  if (!path_.empty() && !keep_) (void)RemoveStaging(path_);
}

std::string KeyFolderStaging::File(const std::string& name) const { return JoinPath(files_, name); }

KeyFolderStaging::CommitEnd KeyFolderStaging::MoveIn(const std::vector<std::string>& names,
                                                     const std::vector<std::string>& obsolete,
                                                     const KeyFolderLook& look) {
  CommitEnd end;
  if (!Ready() || files_ != path_) {
    end.failed = FileResult::Failure(error_.empty() ? Text(kTextNoFolderMade) : error_);
    return end;
  }
  CommitRecord record;
  if (!(end.failed = PlanCommit(keyFolder_, path_, names, obsolete, look, true, record, end.changed))) return end;
  if (!(end.failed = WriteRecord(path_, record))) return end;
  auto undo = [&](FileResult failed) {
    end.failed = std::move(failed);
    end.back = MoveBack(keyFolder_, path_, record);
    // The files are not all as they were: the staging folder stays for the next run.
    if (!end.back) keep_ = true;
    return end;
  };
  if (FileResult aside = MoveAside(keyFolder_, path_, record, look, end.changed); !aside) return undo(aside);
  // Into empty places only: whatever came to stand there since is not replaced.
  std::vector<std::string> targets;
  for (const Move& m : record.added) {
    if (FileResult moved = RenameToNewName(JoinPath(path_, m.staged), JoinPath(keyFolder_, m.target)); !moved) {
      if (moved.errorNumber == EEXIST) end.changed = m.target;
      return undo(moved);
    }
    targets.push_back(m.target);
  }
  // Nor beside them: a name that came in another spelling while the files moved would
  // leave two files for one.
  if (FileResult listed = OtherSpelling(keyFolder_, targets, end.changed); !listed) return undo(listed);
  if (!end.changed.empty()) return undo(look.ChangedSince(end.changed));
  // The old files go only once the new names are on disk.
  if (FileResult synced = SyncFolder(keyFolder_); !synced) return undo(synced);
  end.left = RemoveWhenDone(path_, record, keep_);
  return end;
}

// The reason a commit stopped, when what it moved could not all be moved back: it says
// only what came, and why the move back failed.
std::string KeyFolderStaging::NotMovedBack(const CommitEnd& end) const {
  const std::string first = end.changed.empty()
                                ? end.failed.error
                                : FormatText(Text(kTextCame).c_str(), JoinPath(keyFolder_, end.changed).c_str());
  return first + "\n" + end.back.error;
}

FileResult KeyFolderStaging::Commit(const std::vector<std::string>& names, const std::vector<std::string>& obsolete,
                                    const KeyFolderLook& look) {
  const CommitEnd end = MoveIn(names, obsolete, look);
  if (end.failed) return FileResult::Success(end.left);
  if (!end.back) {
    return FileResult::Failure(FormatText(Text(kTextNotMovedBack).c_str(), keyFolder_.c_str(),
                                          NotMovedBack(end).c_str(), path_.c_str()));
  }
  if (!end.changed.empty()) return look.ChangedSince(end.changed);
  // A link and what is no file are refused in words of their own.
  if (end.failed.wholeMessage) return end.failed;
  return FileResult::Failure(
      FormatText(Text(kTextOldKeysKept).c_str(), keyFolder_.c_str(), end.failed.error.c_str()));
}

FileResult KeyFolderStaging::TryMovingAside(const std::vector<std::string>& names, const KeyFolderLook& look) {
  if (!Ready() || files_ != path_) return FileResult::Failure(error_.empty() ? Text(kTextNoFolderMade) : error_);
  CommitEnd end;
  CommitRecord record;
  if (FileResult planned = PlanCommit(keyFolder_, path_, names, {}, look, false, record, end.changed); !planned) {
    return planned;
  }
  if (record.kept.empty()) return FileResult::Success();
  // Under a record, as in a commit: a run ended between the moves has the file put back
  // by the next run's recovery.
  if (FileResult written = WriteRecord(path_, record); !written) return written;
  end.failed = MoveAside(keyFolder_, path_, record, look, end.changed);
  if (end.back = MoveBack(keyFolder_, path_, record); !end.back) {
    keep_ = true;
    // The file is not as it was: the reason says only what came.
    const std::string reason = end.failed ? end.back.error : NotMovedBack(end);
    return FileResult::Failure(FormatText(Text(kTextTrialNotMovedBack).c_str(),
                                          TargetsIn(keyFolder_, record.kept).c_str(), reason.c_str(),
                                          path_.c_str()));
  }
  // The record names only a file that is back by now. One that cannot be removed does no
  // harm: the commit's own record takes its place, and a next run that finds it puts
  // nothing back and removes the folder without a word.
  (void)RemoveStep(JoinPath(path_, kRecordName), false);
  return end.failed;
}

FileResult KeyFolderStaging::PutFolderInPlace(unsigned staysText) {
  if (!Ready() || files_ == path_) {
    return FileResult::Failure(error_.empty() ? Text(kTextNoFolderMade) : error_);
  }
  const std::string name = NameIn(files_);
  const std::string target = JoinPath(keyFolder_, name);
  if (FileResult moved = RenameToNewName(files_, target); !moved) return moved;
  // The folder goes back to be removed with the staging folder: a failure leaves
  // nothing in the key folder, unless it cannot be taken out again: then it stays, made
  // whole, and the message says so.
  auto undo = [&](const FileResult& failed) {
    if (FileResult back = RenameToNewName(target, files_); !back) {
      const std::string reason = failed.error + "\n" + back.error;
      return FileResult::Refusal(FormatText(Text(staysText).c_str(), target.c_str(), reason.c_str()));
    }
    return failed;
  };
  // Free in every spelling, as when the run looked: a folder that came since under
  // another spelling would be a second one of that name.
  std::string other;
  if (FileResult listed = OtherSpelling(keyFolder_, {name}, other); !listed) return undo(listed);
  if (!other.empty()) {
    return undo(FileResult::Failure(FormatText(Text(kTextNameTaken).c_str(), keyFolder_.c_str(), other.c_str()),
                                    EEXIST));
  }
  if (FileResult synced = SyncFolder(keyFolder_); !synced) return undo(synced);
  // What is left of the staging folder is its mark.
  return FileResult::Success(RemoveWhenDone(path_, CommitRecord(), keep_));
}
