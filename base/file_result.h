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

  explicit operator bool() const { return ok; }
  static FileResult Success() { return {}; }
  static FileResult Failure(std::string text, int number = 0) {
    return {false, std::move(text), number};
  }
  static FileResult Refusal(std::string text, int number = 0) {
    return {false, std::move(text), number, true};
  }
};
