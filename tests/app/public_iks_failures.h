// What can stand in the way of a token road's new "Public.iks", as the tests of both
// token roads plant it, each with the system error whose text the road's last box gives
// (0: none). A wrong PIN is the road's own to type.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "base/atomic_file.h"
#include "base/file_failure_seam.h"
#include "tests/app/immutable_folder.h"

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
