#include "platform/text/cp1251.h"

#include "xml/code_page_tables.h"

// The code page itself is the XML library's table, kept there once and checked against
// iconv by the tests of both layers.

std::optional<char32_t> Cp1251ToUnicode(uint8_t byte) {
  if (byte < 0x80) return char32_t(byte);
  char16_t c = kCp1251Unicode[byte - 0x80];
  if (c == 0) return std::nullopt;
  return char32_t(c);
}

std::optional<uint8_t> UnicodeToCp1251(char32_t character) {
  if (character < 0x80) return uint8_t(character);
  if (character >= 0x0410 && character <= 0x044F) return uint8_t(0xC0 + (character - 0x0410));
  for (unsigned i = 0; i < 64; ++i) {
    if (kCp1251Unicode[i] != 0 && kCp1251Unicode[i] == character) return uint8_t(0x80 + i);
  }
  return std::nullopt;
}
