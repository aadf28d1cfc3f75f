// Starting the desktop's own programs (xdg-open) without waiting for them.
#pragma once

#include <functional>
#include <string>
#include <vector>

using ShellLauncher = std::function<bool(const std::vector<std::string>& argv)>;

// Starts argv[0] with its arguments, detached; true when it started and did not fail
// within its first moments (an opener that finds no program for a file ends with an
// error at once).
[[nodiscard]] bool LaunchDetached(const std::vector<std::string>& argv);

// Tests put a recorder here; nullptr restores LaunchDetached.
void SetShellLauncher(ShellLauncher launcher);
[[nodiscard]] bool RunShellLauncher(const std::vector<std::string>& argv);
