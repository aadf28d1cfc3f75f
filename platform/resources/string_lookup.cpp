#include <cstdint>
#include <cstring>

#include "platform/resources/deployment_data.h"
#include "platform/resources/string_table.h"
#include "platform/text/utf8.h"

namespace {

// The longest prefix of `text` of at most `bytes` bytes that does not split a UTF-8
// character.
size_t CutAtCharacter(std::string_view text, size_t bytes) {
  if (bytes >= text.size()) return text.size();
  while (bytes > 0 && (uint8_t(text[bytes]) & 0xC0) == 0x80) --bytes;
  return bytes;
}

}  // namespace

std::optional<std::string> FindStringEntry(unsigned id) {
  if (IsDeploymentId(id)) {
    std::optional<std::string> text = DeploymentEntry(id);
    if (!text || text->empty()) return std::nullopt;
    return text;
  }
  std::string text = BaseText(id);
  if (text.empty()) return std::nullopt;
  return text;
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
