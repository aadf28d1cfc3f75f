// Inner parts of the tokenizer shared by its files: the states and the small steps on
// the state stack and the token.
#pragma once

#include <cstring>

#include "xml/xml_char_class.h"
#include "xml/xml_tokenizer.h"

namespace xml_tokenizer {

enum State : int {
  kText = 0,
  kAfterLt = 1,
  kAfterLtSlash = 2,
  kAfterEmptyTagSlash = 3,
  kPi = 4,
  kPiQuestion = 5,
  kAfterBang = 6,
  kAfterBangDash = 7,
  kComment = 8,
  kCommentDash = 9,
  kCommentDashDash = 10,
  kDeclaration = 11,
  kTagName = 12,
  kInTag = 13,
  kAttrName = 14,
  kAfterAttrName = 15,
  kAfterSlashInTag = 16,
  kAfterEquals = 17,
  kValueDouble = 18,
  kAfterValue = 19,
  kEntity = 20,
  kCharRef = 21,
  kHexRef = 22,
  kDecRef = 23,
  kNamedEntity = 24,
  kCdataOpen = 25,  // 25 to 30 read "CDATA["
  kCdata = 31,
  kCdataBracket = 32,
  kCdataBrackets = 33,
  kValueSingle = 34,
};

inline int& Top(XmlTokenizer* t) { return t->stack[t->top]; }
inline int Below(const XmlTokenizer* t) { return t->top > 0 ? t->stack[t->top - 1] : -1; }
inline void Push(XmlTokenizer* t, int s) {
  if (t->top < 3) t->stack[++t->top] = s;
}
inline void Pop(XmlTokenizer* t) {
  if (t->top > 0) --t->top;
}

inline void Collect(XmlTokenizer* t, int b) {
  if (t->tokenLength < kXmlMaxToken) t->token[t->tokenLength++] = static_cast<char>(b);
}

inline void CollectRun(XmlTokenizer* t, const unsigned char* bytes, int n) {
  int room = kXmlMaxToken - t->tokenLength;
  if (n > room) n = room;
  std::memcpy(t->token + t->tokenLength, bytes, static_cast<size_t>(n));
  t->tokenLength += n;
}

// Adds one character of a reference's name or digits (at most 7 are kept).
inline void AddEntityChar(XmlTokenizer* t, int b) {
  if (t->entityLength < 7) t->entity[t->entityLength] = static_cast<char>(b);
  if (t->entityLength < 8) ++t->entityLength;
}
// Finishes "&name;" (state 24) or "&#...;" (states 22 and 23): pops the reference's
// state and hands the decoded bytes on.
[[nodiscard]] int FinishEntity(XmlTokenizer* t);
[[nodiscard]] int FinishReference(XmlTokenizer* t, int base);
// A reference that lies whole in the input, finished as the byte steps would finish it;
// the bytes it spans, or 0 to leave it to those steps.
[[nodiscard]] int WholeReference(XmlTokenizer* t, const unsigned char* bytes, int count, int* rc);
// A reference that lies whole in the input and stands for an allowed character, decoded
// as FinishEntity and FinishReference decode it, without touching the tokenizer: the
// bytes it spans, its one or two bytes in `out` and their count in `length`; 0 for any
// other reference, which is then WholeReference's or the byte steps' to finish.
[[nodiscard]] int PlainReference(const unsigned char* bytes, int count, unsigned char out[2], int* length);

}  // namespace xml_tokenizer
