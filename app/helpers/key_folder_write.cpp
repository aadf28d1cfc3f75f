#include "app/helpers/folder_lock.h"
#include "app/helpers/key_folder_staging.h"
#include "app/helpers/run_helpers.h"
#include "platform/resources/string_table.h"

namespace {

enum : unsigned {
  kTextFileCame = 540,
  kTextFileNotMovedBack = 541,
};

std::string Text(unsigned id) { return LoadResString(id); }

}  // namespace

FileResult WriteFileAsFound(const KeyFolderLook& look, const std::string& name, std::string_view bytes) {
  std::string changed;
  auto appeared = [&]() {
    return FileResult::Refusal(FormatText(Text(kTextFileCame).c_str(), look.Folder().c_str(), changed.c_str()),
                               ESTALE);
  };
  // A link the user made stays a link: the file it names is written, while the link and
  // what it leads to are as the look found them (its print holds both).
  if (look.IsLink(name)) {
    auto stillAsFound = [&] {
      FileResult still = look.StillAsFound({name}, &changed);
      return still || changed.empty() ? still : appeared();
    };
    // First, so that a link that leads elsewhere since is named as such, not by why the
    // writer cannot write where it leads now.
    if (FileResult still = stillAsFound(); !still) return still;
    const FolderLock lock = LockForWrite(look.Path(name));
    if (!lock.Held()) return FileResult::Failure(lock.Error());
    // Again once the new bytes are written and synced, which takes long on slow media, so
    // that what another program wrote behind the link meanwhile stays, and the new file
    // goes. The instant between this look and the rename is the limit for a file in a
    // folder that is not the run's: moving the file aside first would, after a kill,
    // leave the user's bytes under a name of ours.
    WriteOptions options;
    options.verify = [&](const std::string&) { return stillAsFound(); };
    return WriteFileAtomically(look.Path(name), bytes, std::move(options));
  }
  KeyFolderStaging staging(look.Folder());
  if (!staging.Ready()) return FileResult::Failure(staging.Error());
  // What an interrupted write of the file by the atomic writer left beside it goes now,
  // under the folder's lock, as at every write of the file.
  RemoveInterruptedWrites(look.Path(name));
  WriteOptions options;
  options.mode = look.Mode(name);
  if (FileResult written = WriteFileAtomically(staging.File(name), bytes, options); !written) return written;
  const KeyFolderStaging::CommitEnd end = staging.MoveIn({name}, {}, look);
  if (end.failed) return FileResult::Success(end.left);
  if (!end.back) {
    return FileResult::Failure(FormatText(Text(kTextFileNotMovedBack).c_str(), staging.NotMovedBack(end).c_str(),
                                          staging.path_.c_str()));
  }
  changed = end.changed;
  return changed.empty() ? end.failed : appeared();
}
