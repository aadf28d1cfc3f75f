// The outcome of a file operation: ok, or a readable reason naming the path and the
// system's error number of the failed call.
#pragma once

#include <string>
#include <utility>

struct FileResult {
  bool ok = true;
  std::string error;
  int errorNumber = 0;  // errno of the failed call; 0 when none applies
  // The error is a whole message for the user, a refusal in words of its own that says
  // what to do, not a reason for the caller to set in one of its own.
  bool wholeMessage = false;
  // What an operation that went through left for the user to hear of (a folder of the
  // run's that could not be removed, say): a line for the caller's last box.
  std::string note{};

  explicit operator bool() const { return ok; }
  static FileResult Success(std::string note = {}) {
    FileResult done;
    done.note = std::move(note);
    return done;
  }
  static FileResult Failure(std::string text, int number = 0) {
    return {false, std::move(text), number};
  }
  static FileResult Refusal(std::string text, int number = 0) {
    return {false, std::move(text), number, true};
  }
};
