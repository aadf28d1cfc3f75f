#include "platform/shell/launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How long a started program is watched for an early failure: xdg-open that finds no
// program for the file ends at once with an error, a browser or file manager that
// starts stays (or hands over and ends well).
constexpr int kEarlyFailureMs = 1500;
constexpr int kPollMs = 20;

ShellLauncher& Launcher() {
  static ShellLauncher launcher;
  return launcher;
}
}  // namespace

LaunchResult LaunchDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return LaunchResult::NotFound;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int status[2];
  if (pipe2(status, O_CLOEXEC) != 0) return LaunchResult::Failed;
  // Two forks: the grandchild runs the program, so nothing is left for us to reap.
  pid_t child = fork();
  if (child < 0) {
    close(status[0]);
    close(status[1]);
    return LaunchResult::Failed;
  }
  if (child == 0) {
    setsid();
    pid_t grandchild = fork();
    if (grandchild < 0) _exit(1);
    if (grandchild > 0) {
      // Only async-signal-safe calls here: the parent may have threads.
      for (int waited = 0; waited < kEarlyFailureMs; waited += kPollMs) {
        int ended = 0;
        if (waitpid(grandchild, &ended, WNOHANG) == grandchild) {
          _exit(WIFEXITED(ended) && WEXITSTATUS(ended) == 0 ? 0 : 1);
        }
        poll(nullptr, 0, kPollMs);
      }
      _exit(0);  // still running: it started, and is left to itself
    }
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    execvp(args[0], args.data());
    char failed = 1;
    (void)!write(status[1], &failed, 1);
    _exit(127);
  }
  close(status[1]);
  int code = 0;
  waitpid(child, &code, 0);
  // The pipe closes on a successful exec; a byte in it means exec failed.
  char failed = 0;
  ssize_t n = read(status[0], &failed, 1);
  close(status[0]);
  if (n == 1) return LaunchResult::NotFound;
  return WIFEXITED(code) && WEXITSTATUS(code) == 0 ? LaunchResult::Started : LaunchResult::Failed;
}

void SetShellLauncher(ShellLauncher launcher) { Launcher() = std::move(launcher); }

LaunchResult RunShellLauncher(const std::vector<std::string>& argv) {
  return Launcher() ? Launcher()(argv) : LaunchDetached(argv);
}
