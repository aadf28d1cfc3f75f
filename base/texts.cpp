/*
 * Looks up built-in texts in the language in force: a process-wide forced value, or the locale
 * variables read again at each call when none is forced. ForcedUiLanguage objects nest by saving
 * the value they replace and putting it back when they go. They must therefore end in the reverse
 * order of their creation. FormatText and SystemErrorText build the final messages from these
 * texts.
 */
#include "base/texts.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// -1 while no language is forced, else the forced UiLanguage.
std::atomic<int> g_forced{-1};

}  // namespace

UiLanguage UiLanguageFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      return std::strncmp(value, "ru", 2) == 0 ? UiLanguage::Russian : UiLanguage::English;
    }
  }
  return UiLanguage::English;
}

UiLanguage CurrentUiLanguage() {
  int forced = g_forced.load();
  return forced < 0 ? UiLanguageFromEnvironment() : UiLanguage(forced);
}

ForcedUiLanguage::ForcedUiLanguage(UiLanguage language) {
  int before = g_forced.exchange(int(language));
  if (before >= 0) previous_ = UiLanguage(before);
}

ForcedUiLanguage::~ForcedUiLanguage() { g_forced = previous_ ? int(*previous_) : -1; }

std::string BaseText(unsigned id) {
  std::span<const StringEntry> table = BuiltInStrings(CurrentUiLanguage());
  // A binary search, so the table must be sorted by id; an absent id gives an empty string.
  auto it = std::lower_bound(table.begin(), table.end(), id,
                             [](const StringEntry& e, unsigned key) { return e.id < key; });
  if (it == table.end() || it->id != id) return {};
  return std::string(it->text);
}

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  // The first vsnprintf only measures and uses up args, hence the copy for the second pass; a zero
  // or negative length leaves the text empty.
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (length > 0) {
    text.resize(size_t(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(size_t(length));
  }
  va_end(again);
  return text;
}

std::string SystemErrorText(int errorNumber) {
  if (errorNumber > 0 && errorNumber < kSystemErrorNumberLimit) {
    std::string text = BaseText(kSystemErrorTextBase + unsigned(errorNumber));
    if (!text.empty()) return text;
  }
  return FormatText(BaseText(kUnknownSystemErrorText).c_str(), errorNumber);
}
