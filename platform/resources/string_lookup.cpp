#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/resources/deployment_data.h"
#include "platform/resources/string_table.h"
#include "platform/text/utf8.h"

namespace {

// -1 while no language is forced, else the forced UiLanguage.
std::atomic<int> g_forced{-1};

// The longest prefix of `text` of at most `bytes` bytes that does not split a UTF-8
// character.
size_t CutAtCharacter(std::string_view text, size_t bytes) {
  if (bytes >= text.size()) return text.size();
  while (bytes > 0 && (uint8_t(text[bytes]) & 0xC0) == 0x80) --bytes;
  return bytes;
}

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

std::optional<std::string> FindStringEntry(unsigned id) {
  if (IsDeploymentId(id)) {
    std::optional<std::string> text = DeploymentEntry(id);
    if (!text || text->empty()) return std::nullopt;
    return text;
  }
  std::span<const StringEntry> table = BuiltInStrings(CurrentUiLanguage());
  auto it = std::lower_bound(table.begin(), table.end(), id,
                             [](const StringEntry& e, unsigned key) { return e.id < key; });
  if (it == table.end() || it->id != id || it->text.empty()) return std::nullopt;
  return std::string(it->text);
}

int LoadStringA(unsigned id, char* buffer, int bufferMax) {
  if (!buffer || bufferMax <= 0) return 0;
  buffer[0] = '\0';
  std::optional<std::string> text = FindStringEntry(id);
  if (!text) return 0;
  size_t length = CutAtCharacter(*text, size_t(bufferMax) - 1);
  std::memcpy(buffer, text->data(), length);
  buffer[length] = '\0';
  return int(length);
}

std::string LoadResString(unsigned id) {
  std::optional<std::string> text = FindStringEntry(id);
  if (!text) return {};
  // 1019 characters, as the 1020-byte buffer of the program's loader holds.
  size_t pos = 0;
  for (size_t count = 0; pos < text->size() && count < 1019; ++count) {
    Utf8Char c = DecodeUtf8At(*text, pos);
    pos += c.length ? c.length : 1;
  }
  text->resize(pos);
  return *text;
}
