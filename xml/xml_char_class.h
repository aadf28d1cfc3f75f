// The byte classes of the tokenizer: one table lookup classifies each input byte.
#pragma once

enum XmlCharClassBits : unsigned char {
  kXmlClassOther = 0x01,      // other printable ASCII
  kXmlClassInvalid = 0x02,    // control bytes XML does not allow
  kXmlClassSpace = 0x04,      // TAB, LF, CR, space
  kXmlClassDigit = 0x08,
  kXmlClassLetter = 0x10,
  kXmlClassNamePunct = 0x20,  // ":" and "_"
  kXmlClassNameMid = 0x40,    // "-" and "."
  kXmlClassHigh = 0x80,       // 0x80-0xFF
  kXmlNameStart = kXmlClassLetter | kXmlClassNamePunct,
  kXmlNameChar = kXmlClassDigit | kXmlClassLetter | kXmlClassNamePunct | kXmlClassNameMid,
};

extern const unsigned char XmlCharClass[256];

#include <array>

// The same table for constant expressions.
constexpr std::array<unsigned char, 256> XmlCharClassTable() {
  std::array<unsigned char, 256> t{};
  for (int b = 0; b < 256; ++b) {
    unsigned char c = kXmlClassOther;
    if (b >= 0x80) c = kXmlClassHigh;
    else if (b == '\t' || b == '\n' || b == '\r' || b == ' ') c = kXmlClassSpace;
    else if (b < 0x20 || b == 0x7F) c = kXmlClassInvalid;
    else if (b >= '0' && b <= '9') c = kXmlClassDigit;
    else if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) c = kXmlClassLetter;
    else if (b == ':' || b == '_') c = kXmlClassNamePunct;
    else if (b == '-' || b == '.') c = kXmlClassNameMid;
    t[b] = c;
  }
  return t;
}
