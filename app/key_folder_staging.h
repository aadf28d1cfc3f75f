// New key files are made in a staging folder inside the key folder and moved into place
// only when every one of them exists, so a failure on the way never costs the user the
// keys the folder held before.
#pragma once

#include <string>
#include <vector>

#include "platform/files/files.h"

class KeyFolderStaging {
 public:
  // Makes a fresh staging folder (0700) inside `keyFolder`; check Ready() afterwards.
  explicit KeyFolderStaging(const std::string& keyFolder);
  // Removes the staging folder and whatever is left in it.
  ~KeyFolderStaging();
  KeyFolderStaging(const KeyFolderStaging&) = delete;
  KeyFolderStaging& operator=(const KeyFolderStaging&) = delete;

  bool Ready() const { return !path_.empty(); }
  const std::string& Error() const { return error_; }
  // The path of `name` inside the staging folder.
  std::string File(const std::string& name) const;

  // Renames each staged file in `names` over its namesake in the key folder, in order,
  // then removes `obsolete` files of the key folder (missing ones are fine). Every
  // staged file must exist before anything is moved.
  [[nodiscard]] FileResult Commit(const std::vector<std::string>& names,
                                  const std::vector<std::string>& obsolete);

 private:
  std::string keyFolder_;
  std::string path_;
  std::string error_;
};
