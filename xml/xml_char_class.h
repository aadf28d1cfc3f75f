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
