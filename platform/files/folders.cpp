#include <sys/stat.h>

#include <cerrno>

#include "base/file_texts.h"
#include "base/texts.h"
#include "platform/files/files.h"

FileResult CreateFolders(const std::string& path, unsigned mode) {
  if (path.empty()) return FileResult::Failure(BaseText(file_text::kNoName), EINVAL);
  size_t pos = 0;
  while (pos < path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    if (slash > pos) {  // an empty component: the root, or a doubled '/'
      std::string prefix = path.substr(0, slash);
      std::string_view component(path.data() + pos, slash - pos);
      if (component != "." && component != ".." && !IsDirectory(prefix)) {
        if (mkdir(prefix.c_str(), mode) != 0) {
          const int err = errno;
          // A folder made by another process meanwhile will do; anything else of that
          // name (a file) is in the way.
          if (!(err == EEXIST && IsDirectory(prefix))) return FileFailure(file_text::kCannotCreateFolder, prefix, err);
        }
      }
    }
    pos = slash + 1;
  }
  return FileResult::Success();
}
