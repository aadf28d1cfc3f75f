#include <cstdarg>
#include <cstdio>

#include "signature/keys/key_document.h"

long ParseFixedDecimal(const char* chars, int count) {
  if (!chars) return 0;
  long value = 0;
  for (int i = 0; i < count; ++i) {
    if (chars[i] < '0' || chars[i] > '9') return 0;
    value = value * 10 + (chars[i] - '0');
  }
  return value;
}

int FormatTo(char* buffer, int size, const char* format, ...) {
  if (!buffer || size < 0) return -1;
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, static_cast<size_t>(size), format, args);
  va_end(args);
  return n < 0 ? -1 : n;
}
