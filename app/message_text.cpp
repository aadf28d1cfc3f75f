#include "app/message_text.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/resources/string_table.h"

std::string FormatEntry(unsigned id, ...) {
  std::string format = LoadResString(id);
  va_list args;
  va_start(args, id);
  va_list copy;
  va_copy(copy, args);
  int size = std::vsnprintf(nullptr, 0, format.c_str(), copy);
  va_end(copy);
  std::string text;
  if (size > 0) {
    std::vector<char> buffer(static_cast<size_t>(size) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format.c_str(), args);
    text.assign(buffer.data(), static_cast<size_t>(size));
  }
  va_end(args);
  return text;
}

std::string ReplaceAll(std::string text, std::string_view placeholder, std::string_view value) {
  if (placeholder.empty()) return text;
  for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}
