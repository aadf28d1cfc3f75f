// Starting the desktop's own programs (xdg-open) without waiting for them.
#pragma once

#include <functional>
#include <string>
#include <vector>

enum class LaunchResult {
  Started,   // it runs, or ended well within its first moments
  NotFound,  // there is no such program
  Failed,    // it ended with an error at once (an opener that found nothing to open with)
};

using ShellLauncher = std::function<LaunchResult(const std::vector<std::string>& argv)>;

// Starts argv[0] with its arguments, detached, and watches its first moments.
[[nodiscard]] LaunchResult LaunchDetached(const std::vector<std::string>& argv);

// Tests put a recorder here; nullptr restores LaunchDetached.
void SetShellLauncher(ShellLauncher launcher);
[[nodiscard]] LaunchResult RunShellLauncher(const std::vector<std::string>& argv);
