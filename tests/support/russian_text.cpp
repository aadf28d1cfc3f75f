#include "tests/support/russian_text.h"

#include <algorithm>
#include <vector>

::testing::AssertionResult ReadsInRussian(std::string_view message, const std::vector<std::string>& named) {
  std::vector<std::string> parts = named;
  std::sort(parts.begin(), parts.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string rest(message);
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    std::string kept;
    size_t from = 0;
    for (size_t at; (at = rest.find(part, from)) != std::string::npos; from = at + part.size()) {
      kept.append(rest, from, at - from);
      kept += ' ';
    }
    kept.append(rest, from);
    rest = std::move(kept);
  }
  std::string latin;
  for (char c : rest) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) latin += c;
  }
  // Cyrillic letters are two bytes in UTF-8, the first 0xD0 or 0xD1.
  const bool cyrillic = rest.find_first_of("\xD0\xD1") != std::string::npos;
  if (cyrillic && latin.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << (cyrillic ? "Latin letters \"" + latin + "\" in: " : "no Cyrillic letter in: ")
                                       << message;
}
