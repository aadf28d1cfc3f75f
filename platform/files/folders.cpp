#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/files/files.h"

FileResult CreateFolders(const std::string& path, unsigned mode) {
  if (path.empty()) return FileResult::Failure("No folder was given.");
  size_t pos = 0;
  while (pos < path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    if (slash > pos) {  // an empty component: the root, or a doubled '/'
      std::string prefix = path.substr(0, slash);
      std::string_view component(path.data() + pos, slash - pos);
      if (component != "." && component != ".." && !IsDirectory(prefix)) {
        if (mkdir(prefix.c_str(), mode) != 0 && !(errno == EEXIST && IsDirectory(prefix))) {
          int err = errno;
          if (err == EEXIST) {
            return FileResult::Failure("Cannot create the folder " + prefix +
                                       ": a file of that name exists.");
          }
          return FileResult::Failure("Cannot create the folder " + prefix + ": " +
                                     std::strerror(err) + ".");
        }
      }
    }
    pos = slash + 1;
  }
  return FileResult::Success();
}
