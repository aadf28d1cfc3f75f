#include "app/helpers/key_folder_look.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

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

std::string Hex(const unsigned char* bytes, unsigned size) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < size; ++i) {
    hex += digits[bytes[i] >> 4];
    hex += digits[bytes[i] & 15];
  }
  return hex;
}

// The SHA-256 of the bytes read from `fd` to its end, and their count. An error
// number, or 0.
int DigestOf(int fd, std::string& digest, long long& size) {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return ENOMEM;
  // A key file's bytes pass through this buffer: it is wiped after.
  unsigned char buffer[16384];
  int err = 0;
  size = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) err = errno;
    if (got <= 0) break;
    size += got;
    if (EVP_DigestUpdate(context.get(), buffer, size_t(got)) != 1) {
      err = ENOMEM;
      break;
    }
  }
  OPENSSL_cleanse(buffer, sizeof buffer);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (err == 0 && EVP_DigestFinal_ex(context.get(), md, &length) != 1) err = ENOMEM;
  if (err == 0) digest = Hex(md, length);
  return err;
}

// The size and SHA-256 of the regular file at `path`: the entry itself, or, `throughLink`,
// the file at the end of its chain of links. Opened without blocking and read only once
// it is known to be a regular file: a FIFO or a device swapped in since it was looked at
// is never read (EAGAIN: look again).
int ReadFilePrint(const std::string& path, bool throughLink, long long& size, std::string& digest) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (throughLink ? 0 : O_NOFOLLOW));
  if (fd < 0) return errno;
  struct stat opened {};
  int err = 0;
  if (::fstat(fd, &opened) != 0) {
    err = errno;
  } else if (!S_ISREG(opened.st_mode)) {
    err = EAGAIN;
  } else {
    err = DigestOf(fd, digest, size);
  }
  ::close(fd);
  return err;
}

// What the link at `path` leads to, through the whole chain of links, into `print`: the
// kind, size and digest of the entry at its end, or kind 0 where it names nothing.
int PrintTarget(const std::string& path, EntryPrint& print) {
  struct stat st {};
  int err = Look(path, st, true);
  if (err == 0) {
    print.targetKind = st.st_mode & S_IFMT;
    print.targetSize = st.st_size;
    if (S_ISREG(st.st_mode)) err = ReadFilePrint(path, true, print.targetSize, print.targetDigest);
  }
  // Nothing at the end of the chain, or gone since it was looked at: the link names
  // nothing. Never ENOENT for the caller: the link itself is there.
  if (err == ENOENT) {
    print.targetKind = 0;
    print.targetSize = 0;
    print.targetDigest.clear();
    err = 0;
  }
  return err;
}

}  // namespace

FileResult PrintOf(const std::string& path, EntryPrint& print, bool throughLink) {
  print = EntryPrint();
  struct stat st {};
  if (int err = Look(path, st)) return CannotLookAt(path, err);
  print.kind = st.st_mode & S_IFMT;
  int err = 0;
  if (S_ISLNK(st.st_mode)) {
    std::string text(size_t(st.st_size) + 1, '\0');
    const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
    if (length < 0) return CannotLookAt(path, errno);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned mdLength = 0;
    if (EVP_Digest(text.data(), size_t(length), md, &mdLength, EVP_sha256(), nullptr) != 1) {
      return CannotLookAt(path, ENOMEM);
    }
    print.size = length;
    print.digest = Hex(md, mdLength);
    if (throughLink) err = PrintTarget(path, print);
  } else if (S_ISREG(st.st_mode)) {
    err = ReadFilePrint(path, false, print.size, print.digest);
  } else {
    print.size = st.st_size;
  }
  return err == 0 ? FileResult::Success() : CannotLookAt(path, err);
}

int ListFolder(const std::string& folder, std::vector<std::string>& names, FileStep step) {
  const std::string path = folder.empty() ? std::string(".") : folder;
  if (int err = file_seam::Check(step, path)) return err;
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
      // The entry's print, to know it again at every later step.
      if (found.kind != Kind::Missing) {
        if (FileResult printed = PrintOf(path, found.print); !printed) {
          if (printed.errorNumber != ENOENT) {
            cannotLook(path, printed.errorNumber);
            return;
          }
          found.kind = Kind::Missing;
        }
        found.mode = st.st_mode & 07777;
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

FileResult KeyFolderLook::IsAsFound(std::string_view name, const std::string& path, bool& same) const {
  same = false;
  const Found* found = Find(name);
  if (!found || found->kind == Kind::Missing) return FileResult::Success();
  EntryPrint now;
  if (FileResult printed = PrintOf(path, now); !printed) {
    return printed.errorNumber == ENOENT ? FileResult::Success() : printed;
  }
  same = now == found->print;
  return FileResult::Success();
}

std::optional<EntryPrint> KeyFolderLook::PrintFound(std::string_view name) const {
  const Found* found = Find(name);
  if (!found || found->kind == Kind::Missing) return std::nullopt;
  return found->print;
}

std::optional<mode_t> KeyFolderLook::Mode(std::string_view name) const {
  const Found* found = Find(name);
  if (!found || found->kind != Kind::File) return std::nullopt;
  return found->mode;
}

FileResult KeyFolderLook::ChangedSince(const std::string& entry) const {
  return FileResult::Refusal(FormatText(LoadResString(kTextChangedSince).c_str(), folder_.c_str(), entry.c_str()),
                             ESTALE);
}

FileResult KeyFolderLook::StillAsFound(const std::vector<std::string>& names, std::string* changed) const {
  auto changedSince = [&](const std::string& entry) {
    if (changed) *changed = entry;
    return ChangedSince(entry);
  };
  std::vector<std::string> entries;
  if (int err = ListFolder(folder_, entries)) return CannotLookAt(folder_, err);
  for (const std::string& name : names) {
    const Found* found = Find(name);
    for (const std::string& entry : entries) {
      if (!SameNameIgnoringCase(entry, name)) continue;
      // Anything where the look found nothing, or under a spelling it did not find, came
      // since.
      if (!found || found->kind == Kind::Missing || entry != found->onDisk) return changedSince(entry);
      EntryPrint now;
      if (FileResult printed = PrintOf(JoinPath(folder_, entry), now); !printed) {
        if (printed.errorNumber == ENOENT) continue;  // gone since the listing
        return printed;
      }
      if (!(now == found->print)) return changedSince(entry);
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
