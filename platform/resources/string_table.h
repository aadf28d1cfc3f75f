// The program's texts: the string tables in English and Russian and the deployment data
// (key-server addresses, the network's built-in public keys), each entry under its id.
// The language follows the user's locale settings; the deployment data has shipped
// defaults that a deployment file replaces entry by entry.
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

// The entry's text: deployment data first, then the string table of the current
// language. None when there is no such entry or its text is empty (an empty entry does
// not exist for the program, as in a Windows string table).
[[nodiscard]] std::optional<std::string> FindStringEntry(unsigned id);

// Copies the entry into `buffer` of `bufferMax` bytes, NUL-terminated, cut to fit (never
// inside a UTF-8 character); returns the bytes copied without the NUL, 0 when the entry
// is missing or no byte fits.
int LoadStringA(unsigned id, char* buffer, int bufferMax);

// The entry's text, cut after 1019 characters; "" when there is none.
[[nodiscard]] std::string LoadResString(unsigned id);
