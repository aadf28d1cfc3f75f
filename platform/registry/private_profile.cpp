#include "platform/registry/private_profile.h"

#include <optional>

#include "platform/files/files.h"
#include "platform/registry/registry_document.h"

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The raw value of the key, or none. The file may hold passwords, so its bytes stay in
// a wiping buffer.
std::optional<std::string> FindValue(std::string_view section, std::string_view key,
                                     const std::string& path) {
  SecureBytes bytes;
  if (!ReadSecretFile(path, bytes)) return std::nullopt;
  std::string_view text = bytes.view();
  bool inSection = false;
  bool sectionSeen = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      std::string_view name = Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
      // Only the first section of a name counts.
      if (inSection) return std::nullopt;
      inSection = !sectionSeen && EqualNoCase(name, section);
      if (inSection) sectionSeen = true;
      continue;
    }
    if (!inSection) continue;
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (EqualNoCase(Trim(line.substr(0, equals)), key)) {
      std::string_view value = Trim(line.substr(equals + 1));
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      return std::string(value);
    }
  }
  return std::nullopt;
}

}  // namespace

std::string GetPrivateProfileStringA(std::string_view section, std::string_view key,
                                     std::string_view defaultValue, size_t bufferSize,
                                     const std::string& path) {
  std::optional<std::string> value = FindValue(section, key, path);
  std::string result = value ? std::move(*value) : std::string(Trim(defaultValue));
  if (value) OPENSSL_cleanse(value->data(), value->capacity());  // what a move left behind
  size_t limit = bufferSize > 0 ? bufferSize - 1 : 0;
  if (result.size() > limit) {
    OPENSSL_cleanse(result.data() + limit, result.size() - limit);
    result.resize(limit);
  }
  return result;
}

int GetPrivateProfileIntA(std::string_view section, std::string_view key, int defaultValue,
                          const std::string& path) {
  std::optional<std::string> value = FindValue(section, key, path);
  if (!value) return defaultValue;
  std::string_view text = *value;
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long number = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    number = number * 10 + (text[i] - '0');
    if (number > 0xFFFFFFFFLL) number = 0xFFFFFFFFLL;
  }
  return int(uint32_t(negative ? -number : number));
}
