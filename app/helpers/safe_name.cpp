/*
 * Byte-by-byte checks on names and text; control bytes and DEL fail both, and path separators fail
 * names.
 */
#include "app/helpers/safe_name.h"

bool IsSafeName(std::string_view name, int maxLength) {
  if (name.empty() || name == "." || name == "..") return false;
  int characters = 0;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    // Continuation bytes (10xxxxxx) are not counted, so a two-byte UTF-8 letter such as "é" counts
    // as one character.
    if ((c & 0xC0) != 0x80) ++characters;
  }
  return characters <= maxLength;
}

bool HasControlCharacters(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}
