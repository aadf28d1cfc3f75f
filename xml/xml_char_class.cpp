#include "xml/xml_char_class.h"

#include <array>

namespace {

constexpr std::array<unsigned char, 256> MakeCharClass() {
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

constexpr std::array<unsigned char, 256> kTable = MakeCharClass();

}  // namespace

// The exported table is a plain array so a lookup costs one load.
const unsigned char XmlCharClass[256] = {
#define R(i) kTable[i], kTable[i + 1], kTable[i + 2], kTable[i + 3], kTable[i + 4], kTable[i + 5], kTable[i + 6], kTable[i + 7]
    R(0),   R(8),   R(16),  R(24),  R(32),  R(40),  R(48),  R(56),  R(64),  R(72),  R(80),
    R(88),  R(96),  R(104), R(112), R(120), R(128), R(136), R(144), R(152), R(160), R(168),
    R(176), R(184), R(192), R(200), R(208), R(216), R(224), R(232), R(240), R(248),
#undef R
};
