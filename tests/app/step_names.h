// The step a file-failure seam failed, by its kind and its path, for a test that names
// the steps it means: a step that goes missing then fails the test by name.
#pragma once

#include <optional>
#include <string>

#include "base/file_failure_seam.h"

// The kind and the path under `folder` ("." for the folder itself), each staging
// folder's own name standing as "<staging>"; "none" when no step failed.
inline std::string StepNamed(const std::optional<FileStepTaken>& taken, const std::string& folder) {
  if (!taken) return "none";
  static const char* const kinds[] = {"open", "read", "write", "sync", "close", "rename", "folder sync", "look", "lock",
                                       "remove", "list"};
  std::string path = taken->path;
  if (path.rfind(folder, 0) == 0) path = "." + path.substr(folder.size());
  for (size_t at; (at = path.find(".trovax-new-")) != std::string::npos;) path.replace(at, 18, "<staging>");
  return std::string(kinds[int(taken->step)]) + " " + path;
}
