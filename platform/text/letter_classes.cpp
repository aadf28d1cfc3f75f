#include "platform/text/letter_classes.h"

#include "platform/text/cp1251.h"

// The classes follow the Unicode letter case of each byte's character; within the
// repertoire of windows-1251 that is the Latin letters, the Cyrillic block U+0400 to
// U+045F, the Ukrainian G with upturn, and the micro sign (a small letter).

bool IsCp1251Upper(uint8_t byte) {
  std::optional<char32_t> c = Cp1251ToUnicode(byte);
  if (!c) return false;
  return (*c >= 'A' && *c <= 'Z') || (*c >= 0x0400 && *c <= 0x042F) || *c == 0x0490;
}

bool IsCp1251Lower(uint8_t byte) {
  std::optional<char32_t> c = Cp1251ToUnicode(byte);
  if (!c) return false;
  return (*c >= 'a' && *c <= 'z') || (*c >= 0x0430 && *c <= 0x045F) || *c == 0x0491 ||
         *c == 0x00B5;
}

bool IsCp1251Alpha(uint8_t byte) { return IsCp1251Upper(byte) || IsCp1251Lower(byte); }

bool IsCp1251Digit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

bool IsPhraseSpecial(uint8_t byte) {
  return byte != 0 && kPhraseSpecialCharacters.find(char(byte)) != std::string_view::npos;
}
