#include "platform/shell/help_pages.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/shell/launcher.h"
#include "platform/shell/open_failures.h"
#include "platform/ui/dialog_template.h"

namespace fs = std::filesystem;

namespace {

fs::path ProgramFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

bool IsFolder(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

}  // namespace

std::string HelpFolder() {
  if (const char* env = std::getenv("TROVAX_HELP_DIR"); env && *env) return env;
  fs::path program = ProgramFolder();
  for (const fs::path& candidate :
       {program / "help", program.parent_path() / "share" / "trovax" / "help"}) {
    if (IsFolder(candidate)) return candidate.string();
  }
  return TROVAX_HELP_SOURCE_DIR;
}

std::string HelpPagePath(std::string_view page) {
  // Page names are the program's own; refuse anything that could leave the folder.
  if (page.empty() || page.find('/') != std::string_view::npos || page.find("..") != std::string_view::npos) {
    return {};
  }
  fs::path folder = HelpFolder();
  for (const std::string& language : {DialogLanguage(), std::string("en")}) {
    fs::path p = folder / language / std::string(page);
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p.string();
  }
  return {};
}

bool OpenHelpPage(std::string_view page) {
  std::string path = HelpPagePath(page);
  if (path.empty()) {
    ReportCannotOpen(kHelpPageMissingText, page);
    return false;
  }
  LaunchResult opened = RunShellLauncher({"xdg-open", path});
  if (opened == LaunchResult::Started) return true;
  ReportCannotOpen(opened == LaunchResult::NotFound ? kHelpPageNoXdgOpenText : kHelpPageNoOpenerText, path);
  return false;
}
