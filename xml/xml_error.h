// Result codes of the XML library and their texts.
#pragma once

enum XmlResult : int {
  kXmlOk = 0,
  kXmlInvalidCharacter = -1,
  kXmlNotWellFormed = -2,
  kXmlUnclosedTag = -3,
  kXmlInternalError = -4,
  kXmlCannotInitialize = -100,
  kXmlCannotOpenFile = -101,
};

// Callers hand the loaders a message buffer of at least this many bytes; longer
// messages are cut to fit.
constexpr int kXmlErrorTextSize = 256;

// The static text of a parser code: "invalid character", "not well formed",
// "unclosed tag", "internal parser error", or "unknown parser error".
const char* XmlErrorText(int code);
