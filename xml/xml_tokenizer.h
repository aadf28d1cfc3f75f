// The byte-driven XML tokenizer: fed any number of bytes at a time, it hands character
// data to one callback byte by byte and markup to the other as whole tokens. It knows
// nothing of nesting, encodings or trees.
#pragma once

#include "xml/xml_error.h"

// Receives one byte of character data and its byte class.
using XmlCharCallback = int (*)(void* user, int byte, int byteClass);
// Optional: receives a run of character data whole (bytes the char callback would get
// one by one, with their own classes). The decoded bytes of a reference that stands for
// no white space may come this way as well, as a run of their own. On failure it sets
// `taken` to the bytes it took, the failing one included.
using XmlTextCallback = int (*)(void* user, const unsigned char* bytes, int count, int* taken);
// Receives one token; `text` is NUL-terminated and `length` excludes the NUL.
using XmlEventCallback = int (*)(void* user, int type, const char* text, int length);

enum XmlEventType : int {
  kXmlEventStartTag = 0,
  kXmlEventEndTag = 1,  // empty text for the end of "<a/>"
  kXmlEventAttributeName = 2,
  kXmlEventAttributeValue = 3,
  kXmlEventProcessingInstruction = 4,
  kXmlEventComment = 5,  // the text between "<!--" and "-->", sent even when empty
  // A full token's worth of a long comment; the rest follows in further pieces and the
  // comment event, so a comment is never cut.
  kXmlEventCommentPiece = 6,
};

// A token keeps at most this many bytes; further bytes are dropped.
constexpr int kXmlMaxToken = 16384;

struct XmlTextBuffer;

struct XmlTokenizer {
  XmlCharCallback onChar;
  XmlEventCallback onEvent;
  XmlTextCallback onText;  // null: character data goes byte by byte
  XmlTextBuffer* textSink;  // see XmlTokenizerSetTextSink
  void* user;
  int stack[4];  // the current state on top, the states to return to below it
  int top;
  int tokenLength;
  char entity[8];    // the name or digits of the reference being read
  int entityLength;  // characters seen, counted up to 8 so an over-long one is known
  int fed;           // bytes the last feed took, the one that failed included
  char token[kXmlMaxToken + 1];
};

// A new tokenizer in state 0, or null when memory runs out.
[[nodiscard]] XmlTokenizer* XmlTokenizerCreate(XmlCharCallback onChar, XmlEventCallback onEvent, void* user);
// Hands runs of character data to `onText` from now on.
void XmlTokenizerSetTextCallback(XmlTokenizer* tokenizer, XmlTextCallback onText);
// For a caller whose callbacks would only append the rest of a text to `sink` (its
// text has begun inside an element): runs of text and the references in them are
// appended to it directly, with no callback, until the next token is handed on, which
// drops the sink. A failed append is kXmlInternalError.
void XmlTokenizerSetTextSink(XmlTokenizer* tokenizer, XmlTextBuffer* sink);
// Steps every byte in order and returns the first non-zero outcome, or 0.
[[nodiscard]] int XmlTokenizerFeed(XmlTokenizer* tokenizer, const unsigned char* bytes, int count);
// Frees the tokenizer; -3 unless it was idle (the input ended outside any markup).
[[nodiscard]] int XmlTokenizerFinish(XmlTokenizer* tokenizer);
