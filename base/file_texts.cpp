/*
 * Builds failure results from a string-table text in the current language and the path, and for
 * FileFailure also the system's text for the error number.
 */
#include "base/file_texts.h"

#include "base/texts.h"

FileResult FileFailure(unsigned id, const std::string& path, int errorNumber) {
  return FileResult::Failure(
      FormatText(BaseText(id).c_str(), path.c_str(), SystemErrorText(errorNumber).c_str()), errorNumber);
}

FileResult FileFailureNaming(unsigned id, const std::string& path, int errorNumber) {
  return FileResult::Failure(FormatText(BaseText(id).c_str(), path.c_str()), errorNumber);
}
