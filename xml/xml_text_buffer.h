// A growable byte buffer for the text of the element being read.
#pragma once

#include <cstring>

struct XmlTextBuffer {
  char* data = nullptr;
  int capacity = 0;
  int length = 0;

  // Capacity `size` raised to a multiple of 2048; no memory at all for 0 or less.
  [[nodiscard]] int Init(int size);
  // -1 when the buffer cannot grow; the old content stays.
  [[nodiscard]] int Push(int byte) {
    if (length >= capacity - 1 && Grow(1) != 0) return -1;
    data[length++] = static_cast<char>(byte);
    return 0;
  }
  // `length` -1 means the text's own length.
  [[nodiscard]] int Append(const char* text, int n) {
    // Text arrives in many small pieces: the usual case, room to spare, stays inline.
    if (n > 0 && n < capacity - length) {
      std::memcpy(data + length, text, static_cast<size_t>(n));
      length += n;
      return 0;
    }
    return AppendGrowing(text, n);
  }
  // The content NUL-terminated, or the empty text.
  const char* Text();
  // Removes trailing blanks, tabs, CR and LF.
  void TrimRight();
  void Clear() { length = 0; }
  // Hands the memory (malloc'd, NUL-terminated content) to the caller; the buffer is
  // left empty.
  [[nodiscard]] char* Release();
  void Free();

 private:
  [[nodiscard]] int AppendGrowing(const char* text, int n);
  [[nodiscard]] int Grow(int more);
};
