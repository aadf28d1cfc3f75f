/*
 * Byte-level checks on names that must stay one path entry; length limits count UTF-8 characters,
 * not bytes.
 */
#include "app/safe_names.h"

bool HasControlCharacters(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

bool IsSafeFileName(std::string_view name, size_t maxLength) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find_first_of("/\\") != std::string_view::npos || HasControlCharacters(name)) return false;
  size_t characters = 0;
  for (unsigned char c : name) {
    // Continuation bytes (10xxxxxx) are not counted, so "é" (C3 A9) counts as one character.
    if ((c & 0xC0) != 0x80) ++characters;
  }
  return characters <= maxLength;
}
