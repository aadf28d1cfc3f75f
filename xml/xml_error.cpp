#include "xml/xml_error.h"

const char* XmlErrorText(int code) {
  switch (code) {
    case kXmlInvalidCharacter: return "invalid character";
    case kXmlNotWellFormed: return "not well formed";
    case kXmlUnclosedTag: return "unclosed tag";
    case kXmlInternalError: return "internal parser error";
    default: return "unknown parser error";
  }
}
