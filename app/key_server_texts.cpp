#include "app/key_server_texts.h"

#include <cstdio>
#include <vector>

#include "platform/resources/string_table.h"

namespace {

template <typename Value>
std::string Format(unsigned id, Value value) {
  std::string format = LoadResString(id);
  int length = std::snprintf(nullptr, 0, format.c_str(), value);
  if (length <= 0) return format;
  std::vector<char> text(static_cast<size_t>(length) + 1);
  std::snprintf(text.data(), text.size(), format.c_str(), value);
  return std::string(text.data(), static_cast<size_t>(length));
}

}  // namespace

std::string FormatKeyServerText(unsigned id, int value) { return Format(id, value); }

std::string FormatKeyServerText(unsigned id, std::string_view value) {
  return Format(id, std::string(value).c_str());
}
