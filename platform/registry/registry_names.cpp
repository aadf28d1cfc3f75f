#include "platform/registry/registry_names.h"

#include "base/texts.h"
#include "platform/text/utf8.h"

namespace {

enum : unsigned {
  kTextBadKeyName = 496,
  kTextBadValueName = 497,
  kTextNotUtf8 = 498,
};

bool HasControlCharacter(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

std::string CheckKeyName(std::string_view keyName) {
  if (keyName.empty() || !IsValidUtf8(keyName) || HasControlCharacter(keyName)) return BaseText(kTextBadKeyName);
  size_t start = 0;
  while (start <= keyName.size()) {
    size_t end = keyName.find('\\', start);
    if (end == std::string_view::npos) end = keyName.size();
    if (end == start || end - start > 255) return BaseText(kTextBadKeyName);
    start = end + 1;
  }
  return {};
}

std::string CheckValueName(std::string_view valueName) {
  if (!IsValidUtf8(valueName) || HasControlCharacter(valueName) || valueName.size() > 16383) {
    return BaseText(kTextBadValueName);
  }
  return {};
}

std::string CheckStringData(std::string_view text) {
  if (!IsValidUtf8(text)) return BaseText(kTextNotUtf8);
  return {};
}

std::string CurrentUserKeyPath(std::string_view keyName) {
  return "HKEY_CURRENT_USER\\" + std::string(keyName);
}
