#include "signature/frame/format.h"

#include <cstdio>
#include <cstring>

int FormatBoundedV(char* buffer, int size, const char* format, va_list args) {
  if (size <= 0 || !buffer) return 0;
  int n = std::vsnprintf(buffer, static_cast<size_t>(size), format, args);
  if (n < 0) {
    buffer[0] = '\0';
    return 0;
  }
  return n < size ? n : size - 1;
}

int FormatBounded(char* buffer, int size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = FormatBoundedV(buffer, size, format, args);
  va_end(args);
  return n;
}
