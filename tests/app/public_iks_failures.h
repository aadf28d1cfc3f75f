// What can stand in the way of a token road's new "Public.iks", as the tests of both
// token roads plant it, each with the system error whose text the road's last box gives
// (0: none). A wrong PIN is the road's own to type.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/file_failure_seam.h"
#include "tests/app/file_changes.h"
#include "tests/app/immutable_folder.h"
#include "tests/support/temp_dir.h"

enum class PublicIksFailure {
  FrozenFolder,
  FrozenPublicIks,
  LoopUnderPublicIks,
  TwoSpellings,
  PublicIksNotPutInPlace,
  WrongPin
};

struct PublicIksFailureCase {
  const char* what;
  PublicIksFailure failure;
  int error;
};

inline constexpr PublicIksFailureCase kPublicIksFailures[] = {
    {"a link to itself under Public.iks", PublicIksFailure::LoopUnderPublicIks, ELOOP},
    {"two spellings of Public.iks", PublicIksFailure::TwoSpellings, 0},
    {"a wrong PIN", PublicIksFailure::WrongPin, 0},
    {"the new Public.iks cannot be put in place", PublicIksFailure::PublicIksNotPutInPlace, EIO},
    {"the folder takes nothing new", PublicIksFailure::FrozenFolder, EPERM},
    {"the old Public.iks cannot be moved", PublicIksFailure::FrozenPublicIks, EPERM},
};

// Plants `failure` in `folder`, whose "Public.iks" is there, until Lift() or the end of
// the object.
class PlantedPublicIksFailure {
 public:
  PlantedPublicIksFailure(PublicIksFailure failure, const std::string& folder) {
    const std::string publicIks = folder + "/Public.iks";
    switch (failure) {
      case PublicIksFailure::FrozenFolder:
        planted_ = frozenFolder_.emplace(folder).Set();
        break;
      case PublicIksFailure::FrozenPublicIks:
        planted_ = frozenFile_.emplace(publicIks).Set();
        break;
      case PublicIksFailure::LoopUnderPublicIks:
        std::filesystem::remove(publicIks);
        std::filesystem::create_symlink("Public.iks", publicIks);
        break;
      case PublicIksFailure::TwoSpellings:
        EXPECT_TRUE(WriteFileAtomically(folder + "/public.iks", "a copy put there by hand"));
        break;
      case PublicIksFailure::PublicIksNotPutInPlace:
        // The renames into "Public.iks": the trial's move back, then the commit's.
        seam_.emplace(FileFailurePlan{.failAtStep = 2,
                                      .pathSuffix = "/" + std::filesystem::path(folder).filename().string() +
                                                    "/Public.iks",
                                      .onlyStep = FileStep::Rename,
                                      .errorNumber = EIO});
        break;
      case PublicIksFailure::WrongPin:
        break;
    }
  }

  // False where the file system takes no immutable flag: the case cannot be tried.
  bool Planted() const { return planted_; }

  // Takes the failure away once the run has met it.
  void Lift() {
    if (seam_) {
      EXPECT_TRUE(seam_->Triggered());
      seam_.reset();
    }
    frozenFolder_.reset();
    frozenFile_.reset();
  }

 private:
  bool planted_ = true;
  std::optional<ImmutableFolder> frozenFolder_;
  std::optional<ImmutableFile> frozenFile_;
  std::optional<FileFailureSeam> seam_;
};

// What the user can do to the key folder's "Public.iks" while a token road's question
// about the token's older keys is open. The road looked at the folder, and moved the old
// file aside and back, before it asked: each change came after that, and the road must
// see it before anything on the token changes. The road knows the file by what the user
// can lose: that it is there, its spelling, its size and its bytes. Rows that keep the
// size, and the times, show that neither the inode number nor a time decides.
enum class PublicIksChange {
  PutWhereNone,
  PutInOtherSpellingWhereNone,
  OtherSpellingBeside,
  RenamedToOtherSpelling,
  SwappedForACopy,
  RewrittenToItsLength,
  RewrittenToItsLengthWithItsTimesKept,
  RewrittenWithItsTimeKept,
};

struct PublicIksChangeCase {
  const char* what;
  bool registered;  // whether the folder holds "Public.iks" when the road looks at it
  PublicIksChange change;
  const char* named;  // the entry the road's box names, as it is spelled in the folder
};

inline constexpr PublicIksChangeCase kPublicIksChangesWhileAsked[] = {
    {"a Public.iks put where the look found none", false, PublicIksChange::PutWhereNone, "Public.iks"},
    {"a PUBLIC.IKS put where the look found none", false, PublicIksChange::PutInOtherSpellingWhereNone,
     "PUBLIC.IKS"},
    {"a public.iks put beside Public.iks", true, PublicIksChange::OtherSpellingBeside, "public.iks"},
    {"Public.iks renamed to public.iks", true, PublicIksChange::RenamedToOtherSpelling, "public.iks"},
    // Size and times as they were, other bytes in another file.
    {"Public.iks swapped for a copy of its size and times with other bytes", true, PublicIksChange::SwappedForACopy,
     "Public.iks"},
    // The same file and size, other bytes.
    {"Public.iks rewritten in place to its length", true, PublicIksChange::RewrittenToItsLength, "Public.iks"},
    // The same file, size and times, as a backup tool that restores times leaves it.
    {"Public.iks rewritten in place to its length, its times put back", true,
     PublicIksChange::RewrittenToItsLengthWithItsTimesKept, "Public.iks"},
    // The same file and time of change: only its size is another.
    {"Public.iks rewritten in place, longer, its time of change put back", true,
     PublicIksChange::RewrittenWithItsTimeKept, "Public.iks"},
};

// Makes `change` in `folder`.
inline void MakePublicIksChange(PublicIksChange change, const std::string& folder) {
  const std::string publicIks = folder + "/Public.iks";
  struct stat before {};
  const bool there = ::lstat(publicIks.c_str(), &before) == 0;
  ASSERT_EQ(there, change != PublicIksChange::PutWhereNone && change != PublicIksChange::PutInOtherSpellingWhereNone);
  switch (change) {
    case PublicIksChange::PutWhereNone:
      EXPECT_TRUE(WriteFileAtomically(publicIks, "a key file put there by hand"));
      break;
    case PublicIksChange::PutInOtherSpellingWhereNone:
      EXPECT_TRUE(WriteFileAtomically(folder + "/PUBLIC.IKS", "a key file put there by hand"));
      break;
    case PublicIksChange::OtherSpellingBeside:
      EXPECT_TRUE(WriteFileAtomically(folder + "/public.iks", "a copy put there by hand"));
      break;
    case PublicIksChange::RenamedToOtherSpelling:
      std::filesystem::rename(publicIks, folder + "/public.iks");
      break;
    case PublicIksChange::SwappedForACopy: {
      std::string bytes = ReadFileBytes(publicIks);
      std::reverse(bytes.begin(), bytes.end());
      RenameACopyOver(publicIks, bytes);
      break;
    }
    case PublicIksChange::RewrittenToItsLength:
    case PublicIksChange::RewrittenToItsLengthWithItsTimesKept: {
      std::string bytes = ReadFileBytes(publicIks);
      std::reverse(bytes.begin(), bytes.end());
      RewriteInPlace(publicIks, bytes);
      if (change == PublicIksChange::RewrittenToItsLengthWithItsTimesKept) KeepTimes(publicIks, before);
      break;
    }
    case PublicIksChange::RewrittenWithItsTimeKept:
      WriteInPlace(publicIks, ReadFileBytes(publicIks) + ", and a line more");
      KeepTimes(publicIks, before);
      break;
  }
}

// The names under which a folder's entries (by their paths there, as the tests' trees
// give them) spell "Public.iks", in any letter case.
template <typename Tree>
std::vector<std::string> PublicIksSpellingsIn(const Tree& tree) {
  std::vector<std::string> spellings;
  for (const auto& [name, what] : tree) {
    std::string lower = name;
    for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (lower == "public.iks") spellings.push_back(name);
  }
  return spellings;
}

// A road's staging folders in `folder` (".trovax-new-" and six letters or digits), by
// their paths.
inline std::vector<std::string> StagingFoldersIn(const std::string& folder) {
  static const std::regex staging("\\.trovax-new-[A-Za-z0-9]{6}");
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (std::regex_match(entry.path().filename().string(), staging)) found.push_back(entry.path().string());
  }
  return found;
}

// A folder's tree without what lies in a road's staging folders: the user's entries.
template <typename Tree>
Tree WithoutStagingFolders(Tree tree) {
  std::erase_if(tree, [](const auto& entry) { return entry.first.rfind(".trovax-new-", 0) == 0; });
  return tree;
}

// How a token road's trial move fails to put the old "Public.iks" back. The road moves
// the file aside and back before it reads the token, since only trying tells whether it
// can make way for the new one; a move back that fails leaves it aside in the road's
// staging folder, under the record the next run puts it back by.
struct TrialMoveBackFailureCase {
  const char* what;
  bool changedFirst;  // "Public.iks" rewritten the moment before the move aside
};

inline constexpr TrialMoveBackFailureCase kTrialMoveBackFailures[] = {
    {"the move back fails", false},
    {"Public.iks changes the moment before the move aside, and the move back fails", true},
};

// What a "Public.iks" changed the moment before the move aside holds.
inline constexpr const char* kRewrittenBeforeTheMove = "a key file rewritten by hand at that very moment";

// The plan that fails (EIO) the trial's move back into `folder`'s "Public.iks": the first
// rename into that name. With `changedFirst`, the file is first rewritten just before the
// trial moves it aside (the first rename into the staging folder's "Public.iks.kept").
inline FileFailurePlan TrialMoveBackFails(const std::string& folder, bool changedFirst) {
  const std::string into = "/" + std::filesystem::path(folder).filename().string() + "/Public.iks";
  FileFailurePlan moveBack{.failAtStep = 1, .pathSuffix = into, .onlyStep = FileStep::Rename, .errorNumber = EIO};
  if (!changedFirst) return moveBack;
  return FileFailurePlan{.failAtStep = 1,
                         .pathSuffix = "/Public.iks.kept",
                         .onlyStep = FileStep::Rename,
                         .beforeStep = [folder, moveBack] {
                           WriteInPlace(folder + "/Public.iks", kRewrittenBeforeTheMove);
                           SetFileFailurePlan(moveBack);
                         }};
}

// Clicks `click` in a child process whose run a kill ends at its first rename into a
// path that ends in `renameInto`: the child's exit status, -1 when it cannot be told.
inline int ClickEndedAtRename(const std::string& renameInto, const std::function<void()>& click) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    SetFileFailurePlan(
        FileFailurePlan{.failAtStep = 1, .pathSuffix = renameInto, .endsProcess = true, .onlyStep = FileStep::Rename});
    click();
    _exit(0);
  }
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}
