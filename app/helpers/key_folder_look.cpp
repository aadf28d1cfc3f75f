#include "app/helpers/key_folder_look.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "app/helpers/run_helpers.h"
#include "base/file_texts.h"
#include "platform/resources/string_table.h"

namespace {

enum : unsigned {
  kTextTwoSpellings = 510,
  kTextNotAFile = 511,
  kTextNotLookedAt = 512,
  kTextCannotLookAt = 513,
  kTextNameTaken = 514,
  kTextChangedSince = 533,
};

// 0 and `st`, or the error number of lstat (a look, and a step of the file seam).
int Look(const std::string& path, struct stat& st, bool throughLink = false) {
  if (int err = file_seam::Check(FileStep::Look, path)) return err;
  return (throughLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0 ? 0 : errno;
}

bool SameEntry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT) &&
         a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

int ListFolder(const std::string& folder, std::vector<std::string>& names) {
  const std::string path = folder.empty() ? std::string(".") : folder;
  if (int err = file_seam::Check(FileStep::Read, path)) return err;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
  if (!dir) return errno;
  errno = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  if (errno != 0) return errno;
  std::sort(names.begin(), names.end());
  return 0;
}

FileResult CannotLookAt(const std::string& path, int err) { return FileFailure(kTextCannotLookAt, path, err); }

KeyFolderLook::KeyFolderLook(std::string folder, const std::vector<std::string>& names) : folder_(std::move(folder)) {
  auto stop = [&](std::string message) {
    error_ = std::move(message);
    found_.clear();
  };
  auto cannotLook = [&](const std::string& path, int err) {
    std::string reason = CannotLookAt(path, err).error;
    stop(FormatText(LoadResString(kTextNotLookedAt).c_str(), folder_.c_str(), reason.c_str()));
    lookFailure_ = std::move(reason);
  };
  std::vector<std::string> entries;
  if (int err = ListFolder(folder_, entries)) {
    cannotLook(folder_, err);
    return;
  }
  for (const std::string& name : names) {
    if (Find(name)) continue;
    Found found{name, WrittenFileName(name)};
    std::vector<std::string> spellings;
    std::copy_if(entries.begin(), entries.end(), std::back_inserter(spellings),
                 [&](const std::string& entry) { return SameNameIgnoringCase(entry, name); });
    if (spellings.size() > 1) {
      stop(FormatText(LoadResString(kTextTwoSpellings).c_str(), folder_.c_str(), spellings[0].c_str(),
                      spellings[1].c_str()));
      return;
    }
    if (!spellings.empty()) {
      const std::string path = JoinPath(folder_, spellings[0]);
      struct stat st {};
      int err = Look(path, st);
      found.seen = st;
      if (err == 0 && S_ISLNK(st.st_mode)) {
        err = Look(path, st, true);
        if (err == ENOENT) {
          found.kind = Kind::LinkToNothing;
          err = 0;
        } else if (err == 0 && S_ISREG(st.st_mode)) {
          found.kind = Kind::LinkToFile;
        }
      } else if (err == 0 && S_ISREG(st.st_mode)) {
        found.kind = Kind::File;
      }
      if (err != 0 && err != ENOENT) {
        cannotLook(path, err);
        return;
      }
      if (err == 0 && found.kind == Kind::Missing) {
        stop(FormatText(LoadResString(kTextNotAFile).c_str(), folder_.c_str(), spellings[0].c_str()));
        return;
      }
      // ENOENT: gone since the listing, as if it had never been there.
      if (found.kind != Kind::Missing) found.onDisk = spellings[0];
    }
    found_.push_back(std::move(found));
  }
}

const KeyFolderLook::Found* KeyFolderLook::Find(std::string_view name) const {
  for (const Found& found : found_) {
    if (SameNameIgnoringCase(found.asked, name)) return &found;
  }
  return nullptr;
}

std::string KeyFolderLook::NameOnDisk(std::string_view name) const {
  const Found* found = Find(name);
  return found ? found->onDisk : WrittenFileName(name);
}

bool KeyFolderLook::Exists(std::string_view name) const {
  const Found* found = Find(name);
  return found && found->kind != Kind::Missing;
}

bool KeyFolderLook::HoldsFile(std::string_view name) const {
  const Found* found = Find(name);
  return found && (found->kind == Kind::File || found->kind == Kind::LinkToFile);
}

bool KeyFolderLook::IsLink(std::string_view name) const {
  const Found* found = Find(name);
  return found && (found->kind == Kind::LinkToFile || found->kind == Kind::LinkToNothing);
}

bool KeyFolderLook::IsAsFound(std::string_view name, const struct stat& st) const {
  const Found* found = Find(name);
  return found && found->kind != Kind::Missing && SameEntry(found->seen, st);
}

FileResult KeyFolderLook::ChangedSince(const std::string& entry) const {
  return FileResult::Refusal(FormatText(LoadResString(kTextChangedSince).c_str(), folder_.c_str(), entry.c_str()),
                             ESTALE);
}

FileResult KeyFolderLook::StillAsFound(const std::vector<std::string>& names) const {
  std::vector<std::string> entries;
  if (int err = ListFolder(folder_, entries)) return CannotLookAt(folder_, err);
  for (const std::string& name : names) {
    const Found* found = Find(name);
    for (const std::string& entry : entries) {
      if (!SameNameIgnoringCase(entry, name)) continue;
      // Anything where the look found nothing, or under a spelling it did not find, came
      // since.
      if (!found || found->kind == Kind::Missing || entry != found->onDisk) return ChangedSince(entry);
      struct stat st {};
      if (int err = Look(JoinPath(folder_, entry), st); err != 0) {
        if (err == ENOENT) continue;
        return CannotLookAt(JoinPath(folder_, entry), err);
      }
      if (!SameEntry(found->seen, st)) return ChangedSince(entry);
    }
  }
  return FileResult::Success();
}

const std::string* EntryHoldingName(const std::vector<std::string>& entries, std::string_view name) {
  auto entry = std::find_if(entries.begin(), entries.end(),
                            [&](const std::string& found) { return SameNameIgnoringCase(found, name); });
  return entry == entries.end() ? nullptr : &*entry;
}

FileResult RefuseTakenName(const std::string& folder, const std::string& name) {
  std::vector<std::string> entries;
  if (int err = ListFolder(folder, entries)) return CannotLookAt(folder, err);
  if (const std::string* entry = EntryHoldingName(entries, name)) {
    return FileResult::Failure(FormatText(LoadResString(kTextNameTaken).c_str(), folder.c_str(), entry->c_str()),
                               EEXIST);
  }
  return FileResult::Success();
}
