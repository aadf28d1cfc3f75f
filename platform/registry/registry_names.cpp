#include "platform/registry/registry_names.h"

#include "platform/text/utf8.h"

namespace {

bool HasControlCharacter(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

std::string CheckKeyName(std::string_view keyName) {
  if (keyName.empty()) return "The registry key has no name.";
  if (!IsValidUtf8(keyName) || HasControlCharacter(keyName)) {
    return "The registry key name holds characters a key name cannot hold.";
  }
  size_t start = 0;
  while (start <= keyName.size()) {
    size_t end = keyName.find('\\', start);
    if (end == std::string_view::npos) end = keyName.size();
    if (end == start) return "The registry key name has an empty part.";
    if (end - start > 255) return "A part of the registry key name is longer than 255 characters.";
    start = end + 1;
  }
  return {};
}

std::string CheckValueName(std::string_view valueName) {
  if (!IsValidUtf8(valueName) || HasControlCharacter(valueName)) {
    return "The registry value name holds characters a value name cannot hold.";
  }
  if (valueName.size() > 16383) return "The registry value name is too long.";
  return {};
}

std::string CheckStringData(std::string_view text) {
  if (!IsValidUtf8(text)) return "The text to store in the registry is not valid UTF-8.";
  return {};
}

std::string CurrentUserKeyPath(std::string_view keyName) {
  return "HKEY_CURRENT_USER\\" + std::string(keyName);
}
