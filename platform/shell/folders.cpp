#include "platform/shell/folders.h"

#include <filesystem>
#include <system_error>

#include "platform/shell/launcher.h"
#include "platform/shell/open_failures.h"
#include "platform/ui/common_dialogs.h"

bool OpenFolderInShell(std::string_view folder) {
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_directory(std::filesystem::path(folder), ec)) {
    ReportCannotOpen(kFolderMissingText, folder);
    return false;
  }
  // A relative name could start with '-' and be read as an option: hand over the full path.
  std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(folder), ec);
  if (ec) {
    ReportCannotOpen(kFolderMissingText, folder);
    return false;
  }
  LaunchResult opened = RunShellLauncher({"xdg-open", full.string()});
  if (opened == LaunchResult::Started) return true;
  ReportCannotOpen(opened == LaunchResult::NotFound ? kFolderNoXdgOpenText : kFolderNoOpenerText, full.string());
  return false;
}

std::optional<std::string> ShellBrowseForFolder(HWND owner, std::string_view title,
                                                std::string_view initialFolder) {
  return BrowseForFolderDialog(owner, title, initialFolder);
}
