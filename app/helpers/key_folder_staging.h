// A set of key files is replaced as one commit. The new files are made in a staging
// folder inside the key folder, which carries its mark before anything goes into it.
// Before the first file moves, a record in the staging folder names every file of the
// commit (each new one with its size and digest); then the files being replaced are
// moved aside into the staging folder, the new ones moved into their empty places, and
// the key folder synced. A failed step moves everything back, so the folder holds the
// whole old set or the whole new one, never a mix. A run killed part-way leaves the
// staging folder with its record, and the next run on the folder undoes or finishes that
// commit (RecoverKeyFolder). No move ever replaces a file: a place that something else
// took in the meantime keeps what took it.
//
// The commit acts on the folder as the run's look found it, before the run's questions:
// it moves aside only the very entries the look found (by their bytes), and fills only
// places the look found empty in every spelling. Whatever appeared or was changed since
// stops it before anything moves, or, found part-way, once everything moved is back; it
// stays as it is. The files a run writes after its commit go in the same way, one at a
// time (WriteFileAsFound).
//
// A new folder (a certificate's) is made whole in a staging folder beside its place and
// renamed into place in one step (PutFolderInPlace); a kill leaves it in the staging
// folder, which the next run's recovery removes.
//
// Both work under the key folder's lock (FolderLock): one run at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/helpers/folder_lock.h"
#include "app/helpers/key_folder_look.h"
#include "platform/files/files.h"

class KeyFolderStaging {
 public:
  // Takes the key folder's lock (the run's own, when it holds it) and makes a fresh
  // staging folder (0700) inside `keyFolder`, marked as one of ours. The new files go
  // into it, or into its subfolder `filesFolder` when one is named (Keylib names the
  // files it writes after their folder; that folder, put in place whole, gets 0777 less
  // the umask as any folder the program makes). Check Ready() afterwards; Error() then
  // says why not.
  explicit KeyFolderStaging(const std::string& keyFolder, const std::string& filesFolder = {});
  // Removes the staging folder and whatever is left in it, unless it holds a commit that
  // could not be moved back, or could not be removed once its work was done: the next run
  // on the folder does that.
  ~KeyFolderStaging();
  KeyFolderStaging(const KeyFolderStaging&) = delete;
  KeyFolderStaging& operator=(const KeyFolderStaging&) = delete;

  bool Ready() const { return !files_.empty(); }
  const std::string& Error() const { return error_; }
  // The folder the new files go into, and the path of `name` there.
  const std::string& FilesFolder() const { return files_; }
  std::string File(const std::string& name) const;

  // Puts the staged files `names` in place of their namesakes in the key folder and
  // removes its `obsolete` files (missing ones are fine), as one commit. The key folder's
  // files are named as the run's look at it found them spelled. Every staged file must
  // exist before anything moves. On failure the error is the message for the user: that
  // the old keys are kept, or, when the files moved could not all be moved back, where
  // they are. A file of the key folder that is a symbolic link is never replaced: the
  // commit stops before anything moves (error number ELOOP), as it does for anything
  // else that is no regular file (EISDIR) and for what came or changed since the look
  // (ESTALE); those refusals are whole messages (FileResult::wholeMessage). Once the new
  // files are in place, the staging folder goes with the files moved aside; where that
  // fails, the success's note is the line for the run's last box that names the folder,
  // the earlier files still kept in it, and that the next run removes them.
  [[nodiscard]] FileResult Commit(const std::vector<std::string>& names, const std::vector<std::string>& obsolete,
                                  const KeyFolderLook& look);

  // Proves, before a step that cannot be undone (a token changed), that a later Commit of
  // `names` can move the key folder's files of those names aside: it moves them aside
  // under a record and back again. On failure nothing has moved and the error is the
  // reason (refused as Commit refuses: a whole message), unless a file could not be moved
  // back: the message then says where it is kept, for the next run's recovery.
  [[nodiscard]] FileResult TryMovingAside(const std::vector<std::string>& names, const KeyFolderLook& look);

  // Puts the subfolder `filesFolder`, with everything made in it, into the key folder
  // under its name, in one step, and only where nothing holds that name in any spelling.
  // On failure the error is the reason, and nothing of the folder is left in the key
  // folder; or, when the folder could not be taken out again, a whole message that says
  // it stands there: text `staysText`, with the folder and the reasons. A staging folder
  // that cannot be removed afterwards is named in the success's note, as after Commit.
  [[nodiscard]] FileResult PutFolderInPlace(unsigned staysText = 537);

 private:
  friend FileResult WriteFileAsFound(const KeyFolderLook& look, const std::string& name, std::string_view bytes);

  // How a commit's moves ended: `failed` is ok when the files are in place; otherwise the
  // failure that stopped them, `changed` the entry that appeared or was changed since
  // the look when that stopped them, and `back` the failure of the move back, after
  // which the staging folder stays for the next run's recovery. `left` tells a staging
  // folder that could not be removed once the files were in place.
  struct CommitEnd {
    FileResult failed;
    std::string changed;
    FileResult back;
    std::string left;
  };
  // The steps of Commit, before they are put in words.
  CommitEnd MoveIn(const std::vector<std::string>& names, const std::vector<std::string>& obsolete,
                   const KeyFolderLook& look);
  // What stopped a commit whose files could not all be moved back, and why they could not.
  std::string NotMovedBack(const CommitEnd& end) const;

  std::string keyFolder_;
  FolderLock lock_;
  std::string path_;   // the staging folder
  std::string files_;  // where the new files go
  std::string error_;
  // The staging folder is not removed at the end: a commit is left half done, and it stays
  // for recovery; or its work is done, and it was removed then, or stays for the next run.
  bool keep_ = false;
};

// Writes `bytes` as the file `name` of the look's folder at a step after the run's
// commit (the key-card information, the network key, random bytes): made aside and put
// in place as a commit of its own, so it replaces only the file the look found under the
// name, as it found it, and fills a place the look found empty only while it is empty
// in every spelling. A link the look found is written through, and stays a link, while it
// is still that link and leads to what the look found: the same file by its bytes, or
// still nothing. What appeared or was changed since, in the folder or behind a link,
// stays as it is: the failure (error number ESTALE) is then a whole message that names
// it (the link, for a file behind one). Any other failure is the reason, and
// the folder holds what it held under the name; or, when that could not be moved back,
// the reason says where it is kept. A staging folder that cannot be removed once the file
// is in place is named in the success's note, as after a commit.
[[nodiscard]] FileResult WriteFileAsFound(const KeyFolderLook& look, const std::string& name, std::string_view bytes);

struct KeyFolderRecovery {
  bool ok = true;       // false: the folder is locked by another run, cannot be looked
                        // at, or holds a commit that could not be undone; the folder
                        // must not be touched further
  std::string message;  // what was found and what was done; empty when nothing was found
                        // that the user needs to hear of
  FolderLock lock;      // the folder's lock, held when ok: a run keeps it to its end
};

// Takes `keyFolder`'s lock and looks there for what a killed run left. A commit whose
// every new file had left the staging folder is finished, never undone: a regular file
// in a new file's place that is not the run's by its bytes (or any file, under a record
// of an earlier version, which holds no bytes to know the new file by) is the user's and
// stays, the earlier files aside go, and the box names the file that stayed. Where such
// a place is empty or holds what is no file while earlier files are aside, nothing moves
// and nothing goes: the box says where each file is and what the user can do; so too
// where earlier files stand back in their places (known by their bytes) while others are
// still aside, as the user takes back the ones they want. A commit
// cut short before that is rolled back, so the folder holds the old set again; where a
// new file's place holds anything but the run's file, nothing moves and nothing goes:
// the recovery stops with a box that says where each file is and what the next run does
// once the user has moved that file away. Old files go back only into empty places:
// where something else took a place, it stays, the old file stays in the staging folder,
// and the recovery stops and says where both are. A finish or an undo whose step fails
// stops there too: its box says which it was, where each file is now, and what the next
// run does, to where that run stops and what the run after it does. A staging folder is
// removed only once one whole set is in place in the key folder, in the order of
// RemoveStaging, and the box tells the removal from its result: where it fails, the box
// names the folder and the earlier files still kept in it, and says that the next run
// removes them; while its record stands the recovery stops there. One of this version that carries the mark of ours goes whole; one of an
// earlier version, or of the staging folders' shape without the mark, is put right all
// the same when it holds a commit record (so no keys stay hidden in it), and then loses
// only what the record names and its mark. Without a record, one that carries the mark
// goes when it holds only what a run writes there before its record (the files it
// stages by their names, their temporary files, a certificate folder of certificate
// files); one that holds anything else (a file moved aside, a file of another name)
// stays unread, and the box names what it holds and what the user can do; one without
// the mark goes only when it holds nothing but part of one. A record that cannot be
// parsed, or whose places are not plain names in the staging folder or hold anything but
// files, is refused in the same words. Nothing else in the folder is touched: the
// temporary files of an interrupted write go at the next write of that file
// (RemoveInterruptedWrites). Anything that cannot be looked at stops the recovery before
// it changes anything more, and the run with it, before its first question.
[[nodiscard]] KeyFolderRecovery RecoverKeyFolder(const std::string& keyFolder);

