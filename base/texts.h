// The program's texts as every layer reads them: the built-in string tables in English
// and Russian (generated from resources/strings), the language the user reads them in,
// and the system's error texts in that language. The base library gives its own
// reasons through these; platform/resources adds the deployment data and the lookups of
// the Windows program (LoadStringA, LoadResString) on top.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

enum class UiLanguage { English, Russian };

struct StringEntry {
  unsigned id;
  std::string_view text;
};

// The generated tables, sorted by id.
[[nodiscard]] std::span<const StringEntry> BuiltInStrings(UiLanguage language);
[[nodiscard]] std::span<const StringEntry> ShippedDeploymentEntries();

// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty decides: a value
// starting "ru" gives Russian, anything else (or none) English.
[[nodiscard]] UiLanguage UiLanguageFromEnvironment();
// The forced language while a ForcedUiLanguage lives, else the environment's.
[[nodiscard]] UiLanguage CurrentUiLanguage();

// Test seam: forces the language while the object lives.
class ForcedUiLanguage {
 public:
  explicit ForcedUiLanguage(UiLanguage language);
  ~ForcedUiLanguage();
  ForcedUiLanguage(const ForcedUiLanguage&) = delete;
  ForcedUiLanguage& operator=(const ForcedUiLanguage&) = delete;

 private:
  std::optional<UiLanguage> previous_;
};

// The built-in table's text under `id` in the current language; "" when there is none.
[[nodiscard]] std::string BaseText(unsigned id);

// printf into a std::string, for string-table texts with conversions (the table check
// keeps each language's conversions alike).
[[nodiscard]] std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The system's error texts are table entries too, under 600 + the error number: glibc's
// own text (that of the C locale) and glibc's Russian translation of it. An error number
// without an entry gives entry 480, "System error <n>".
inline constexpr unsigned kSystemErrorTextBase = 600;
inline constexpr int kSystemErrorNumberLimit = 200;  // entries 600 to 799 at most
inline constexpr unsigned kUnknownSystemErrorText = 480;

// What the system says of `errorNumber` (an errno value), in the current language.
[[nodiscard]] std::string SystemErrorText(int errorNumber);
