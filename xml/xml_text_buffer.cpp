#include "xml/xml_text_buffer.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int kStep = 2048;
int RoundUp(long n) { return static_cast<int>((n + kStep - 1) / kStep * kStep); }
}  // namespace

int XmlTextBuffer::Init(int size) {
  Free();
  if (size <= 0) return 0;
  if (size > INT_MAX - kStep) return -1;
  data = static_cast<char*>(std::malloc(static_cast<size_t>(RoundUp(size))));
  if (!data) return -1;
  capacity = RoundUp(size);
  return 0;
}

// Grows by half again (at least 2048 bytes and at least `more` plus the NUL), so a
// long text costs few copies.
int XmlTextBuffer::Grow(int more) {
  long wanted = static_cast<long>(length) + more + 1;
  long next = static_cast<long>(capacity) + capacity / 2;
  if (next < static_cast<long>(capacity) + kStep) next = static_cast<long>(capacity) + kStep;
  if (next < wanted) next = wanted;
  if (next > INT_MAX - kStep) {
    if (wanted > INT_MAX - kStep) return -1;
    next = wanted;
  }
  int size = RoundUp(next);
  char* grown = static_cast<char*>(std::realloc(data, static_cast<size_t>(size)));
  if (!grown) return -1;
  data = grown;
  capacity = size;
  return 0;
}

int XmlTextBuffer::AppendGrowing(const char* text, int n) {
  if (n < 0) n = text ? static_cast<int>(std::strlen(text)) : 0;
  if (n == 0) return 0;
  if (static_cast<long>(length) + n >= capacity && Grow(n) != 0) return -1;
  std::memcpy(data + length, text, static_cast<size_t>(n));
  length += n;
  return 0;
}

const char* XmlTextBuffer::Text() {
  if (!data || length == 0) return "";
  data[length] = '\0';
  return data;
}

void XmlTextBuffer::TrimRight() {
  while (length > 0) {
    char c = data[length - 1];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
    --length;
  }
}

char* XmlTextBuffer::Release() {
  Text();
  char* released = data;
  data = nullptr;
  capacity = 0;
  length = 0;
  return released;
}

void XmlTextBuffer::Free() {
  std::free(data);
  data = nullptr;
  capacity = 0;
  length = 0;
}
