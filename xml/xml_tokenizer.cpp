#include "xml/xml_tokenizer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "xml/xml_char_class.h"

namespace {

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

int Send(XmlTokenizer* t, int type) {
  if (t->tokenLength == 0) return 0;
  int n = t->tokenLength;
  t->token[n] = '\0';
  t->tokenLength = 0;
  return t->onEvent(t->user, type, t->token, n);
}

int SendComment(XmlTokenizer* t) {
  int n = t->tokenLength;
  t->token[n] = '\0';
  t->tokenLength = 0;
  return t->onEvent(t->user, kXmlEventComment, t->token, n);
}

int SendEmptyEnd(XmlTokenizer* t) { return t->onEvent(t->user, kXmlEventEndTag, "", 0); }

inline int Char(XmlTokenizer* t, int b) { return t->onChar(t->user, b, XmlCharClass[b]); }

inline void AddEntityChar(XmlTokenizer* t, int b) {
  if (t->entityLength < 7) t->entity[t->entityLength] = static_cast<char>(b);
  if (t->entityLength < 8) ++t->entityLength;
}

// Hands the decoded bytes to the text, or to the attribute value being collected.
int Deliver(XmlTokenizer* t, const unsigned char* bytes, int n) {
  t->entityLength = 0;
  if (Top(t) == kText) {
    for (int i = 0; i < n; ++i) {
      int rc = t->onChar(t->user, bytes[i], XmlCharClass[static_cast<unsigned char>(';')]);
      if (rc) return rc;
    }
  } else {
    for (int i = 0; i < n; ++i) Collect(t, bytes[i]);
  }
  return 0;
}

int FinishEntity(XmlTokenizer* t) {
  Pop(t);
  const char* e = t->entity;
  unsigned char byte = 0;
  switch (t->entityLength) {
    case 2:
      if (e[1] == 't' && (e[0] == 'l' || e[0] == 'g')) byte = e[0] == 'l' ? '<' : '>';
      break;
    case 3:
      if (e[0] == 'a' && e[1] == 'm' && e[2] == 'p') byte = '&';
      break;
    case 4:
      if (e[0] == 'a' && e[1] == 'p' && e[2] == 'o' && e[3] == 's') byte = '\'';
      else if (e[0] == 'q' && e[1] == 'u' && e[2] == 'o' && e[3] == 't') byte = '"';
      break;
  }
  if (!byte) return kXmlNotWellFormed;
  return Deliver(t, &byte, 1);
}

// Characters XML 1.0 does not allow, which a reference may not name either; 0x7F is
// refused too, as the tokenizer refuses it in the input.
bool IsForbiddenChar(unsigned long v) {
  if (v < 0x20) return v != '\t' && v != '\n' && v != '\r';
  if (v == 0x7F) return true;
  return (v >= 0xD800 && v <= 0xDFFF) || v == 0xFFFE || v == 0xFFFF || v > 0x10FFFF;
}

int FinishReference(XmlTokenizer* t, int base) {
  Pop(t);
  int digits = t->entityLength;
  if (digits > 7) return kXmlNotWellFormed;  // more digits than the reader keeps
  if (digits == 0) {
    // "&#x;" stands for a space.
    unsigned char space = ' ';
    return Deliver(t, &space, 1);
  }
  unsigned long v = 0;
  for (int i = 0; i < digits; ++i) {
    int c = t->entity[i];
    int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    v = v * static_cast<unsigned long>(base) + static_cast<unsigned long>(d);
  }
  if (IsForbiddenChar(v)) return kXmlInvalidCharacter;
  unsigned char out[2];
  if (v <= 255) {
    out[0] = static_cast<unsigned char>(v);  // a single byte, not UTF-8
    return Deliver(t, out, 1);
  }
  if (v <= 2047) {
    out[0] = static_cast<unsigned char>(0xC0 | (v >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (v & 0x3F));
    return Deliver(t, out, 2);
  }
  out[0] = '?';
  return Deliver(t, out, 1);
}

// The end of a tag: "/" inside it (states 13 and 19).
int SlashInTag(XmlTokenizer* t) {
  if (Below(t) == kAfterLtSlash) return kXmlNotWellFormed;
  Top(t) = kAfterSlashInTag;
  return SendEmptyEnd(t);
}

int CloseTag(XmlTokenizer* t) {
  Pop(t);
  Top(t) = kText;
  return 0;
}

int Step(XmlTokenizer* t, int b, int cls) {
  switch (Top(t)) {
    case kText:
      if (b == '<') { Top(t) = kAfterLt; return 0; }
      if (b == '&') { Push(t, kEntity); return 0; }
      return t->onChar(t->user, b, cls);
    case kAfterLt:
      if (b == '?') { Top(t) = kPi; return 0; }
      if (b == '!') { Top(t) = kAfterBang; return 0; }
      if (b == '/') { Top(t) = kAfterLtSlash; return 0; }
      if (cls & kXmlNameStart) { Collect(t, b); Push(t, kTagName); return 0; }
      return kXmlNotWellFormed;
    case kAfterLtSlash:
      if (cls & kXmlNameStart) { Collect(t, b); Push(t, kTagName); return 0; }
      return kXmlNotWellFormed;
    case kTagName: {
      if (cls & kXmlNameChar) { Collect(t, b); return 0; }
      bool end = Below(t) == kAfterLtSlash;
      if (b == '>') {
        Pop(t);
        Top(t) = kText;
        return Send(t, end ? kXmlEventEndTag : kXmlEventStartTag);
      }
      if (b == '/') {
        Pop(t);
        if (end) return kXmlNotWellFormed;
        Top(t) = kAfterEmptyTagSlash;
        return Send(t, kXmlEventStartTag);
      }
      if (cls & kXmlClassSpace) {
        Top(t) = kInTag;
        return Send(t, end ? kXmlEventEndTag : kXmlEventStartTag);
      }
      return kXmlNotWellFormed;
    }
    case kInTag:
      if (cls & kXmlClassSpace) return 0;
      if (cls & kXmlNameStart) {
        if (Below(t) == kAfterLtSlash) return kXmlNotWellFormed;
        Top(t) = kAttrName;
        Collect(t, b);
        return 0;
      }
      if (b == '>') return CloseTag(t);
      if (b == '/') return SlashInTag(t);
      return kXmlNotWellFormed;
    case kAttrName:
      if (cls & kXmlNameChar) { Collect(t, b); return 0; }
      if (cls & kXmlClassSpace) { Top(t) = kAfterAttrName; return 0; }
      if (b == '=') { Top(t) = kAfterEquals; return Send(t, kXmlEventAttributeName); }
      return kXmlNotWellFormed;
    case kAfterAttrName:
      if (cls & kXmlClassSpace) return 0;
      if (b == '=') { Top(t) = kAfterEquals; return Send(t, kXmlEventAttributeName); }
      return kXmlNotWellFormed;
    case kAfterEquals:
      if (cls & kXmlClassSpace) return 0;
      if (b == '"') { Top(t) = kValueDouble; return 0; }
      if (b == '\'') { Top(t) = kValueSingle; return 0; }
      return kXmlNotWellFormed;
    case kValueDouble:
    case kValueSingle:
      if (b == (Top(t) == kValueDouble ? '"' : '\'')) { Top(t) = kAfterValue; return Send(t, kXmlEventAttributeValue); }
      if (b == '&') { Push(t, kEntity); return 0; }
      Collect(t, b);
      return 0;
    case kAfterValue:
      if (cls & kXmlClassSpace) { Top(t) = kInTag; return 0; }
      if (b == '>') return CloseTag(t);
      if (b == '/') return SlashInTag(t);
      return kXmlNotWellFormed;
    case kAfterSlashInTag:
      if (b == '>') return CloseTag(t);
      return kXmlNotWellFormed;
    case kAfterEmptyTagSlash:
      if (b == '>') { Top(t) = kText; return SendEmptyEnd(t); }
      return kXmlNotWellFormed;
    case kPi:
      if (b == '?') { Top(t) = kPiQuestion; return 0; }
      Collect(t, b);
      return 0;
    case kPiQuestion:
      if (b == '>') { Top(t) = kText; return Send(t, kXmlEventProcessingInstruction); }
      // A "?" not followed by ">" belongs to the instruction.
      Collect(t, '?');
      if (b != '?') { Collect(t, b); Top(t) = kPi; }
      return 0;
    case kAfterBang:
      if (cls & kXmlNameStart) { Top(t) = kDeclaration; return 0; }
      if (b == '[') { Top(t) = kCdataOpen; return 0; }
      if (b == '-') { Top(t) = kAfterBangDash; return 0; }
      return kXmlNotWellFormed;
    case kAfterBangDash:
      if (b == '-') { Top(t) = kComment; return 0; }
      return kXmlNotWellFormed;
    case kComment:
      if (b == '-') { Top(t) = kCommentDash; return 0; }
      Collect(t, b);
      return 0;
    case kCommentDash:
      if (b == '-') { Top(t) = kCommentDashDash; return 0; }
      Collect(t, '-');
      Collect(t, b);
      Top(t) = kComment;
      return 0;
    case kCommentDashDash:
      if (b == '-') { Collect(t, '-'); return 0; }
      if (b == '>') { Top(t) = kText; return SendComment(t); }
      Collect(t, '-');
      Collect(t, '-');
      Collect(t, b);
      Top(t) = kComment;
      return 0;
    case kDeclaration:
      if (b == '>') Top(t) = kText;
      return 0;
    case 25: case 26: case 27: case 28: case 29: case 30: {
      static const char kCdataWord[] = "CDATA[";
      int s = Top(t);
      if (b != kCdataWord[s - kCdataOpen]) return kXmlNotWellFormed;
      Top(t) = s + 1;
      return 0;
    }
    case kCdata:
      if (b == ']') { Top(t) = kCdataBracket; return 0; }
      return t->onChar(t->user, b, cls);
    case kCdataBracket: {
      if (b == ']') { Top(t) = kCdataBrackets; return 0; }
      Top(t) = kCdata;
      int rc = Char(t, ']');
      return rc ? rc : t->onChar(t->user, b, cls);
    }
    case kCdataBrackets: {
      if (b == '>') { Top(t) = kText; return 0; }
      // "]]]>" ends the section after one "]" of text.
      if (b == ']') return Char(t, ']');
      Top(t) = kCdata;
      int rc = Char(t, ']');
      if (!rc) rc = Char(t, ']');
      return rc ? rc : t->onChar(t->user, b, cls);
    }
    case kEntity:
      t->entityLength = 0;
      if (b == '#') { Top(t) = kCharRef; return 0; }
      if (cls == kXmlClassLetter) { Top(t) = kNamedEntity; AddEntityChar(t, b); return 0; }
      return kXmlNotWellFormed;
    case kCharRef:
      if (b == 'x') { Top(t) = kHexRef; return 0; }
      if (cls == kXmlClassDigit) { Top(t) = kDecRef; AddEntityChar(t, b); return 0; }
      return kXmlNotWellFormed;
    case kHexRef:
      if (b == ';') return FinishReference(t, 16);
      if (cls == kXmlClassDigit || (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f')) { AddEntityChar(t, b); return 0; }
      return kXmlNotWellFormed;
    case kDecRef:
      if (b == ';') return FinishReference(t, 10);
      if (cls == kXmlClassDigit) { AddEntityChar(t, b); return 0; }
      return kXmlNotWellFormed;
    case kNamedEntity:
      if (b == ';') return FinishEntity(t);
      if (cls == kXmlClassLetter) { AddEntityChar(t, b); return 0; }
      return kXmlNotWellFormed;
    default:
      return kXmlInternalError;
  }
}

// For each state that takes runs of bytes whole, the bytes that end such a run: the
// bytes that state treats specially, and every invalid byte.
struct RunStops {
  bool text[256], cdata[256], valueDouble[256], valueSingle[256], comment[256], pi[256], name[256];
};

constexpr RunStops MakeRunStops() {
  RunStops r{};
  const auto classes = XmlCharClassTable();
  for (int b = 0; b < 256; ++b) {
    bool invalid = (classes[b] & kXmlClassInvalid) != 0;
    r.text[b] = invalid || b == '<' || b == '&';
    r.cdata[b] = invalid || b == ']';
    r.valueDouble[b] = invalid || b == '"' || b == '&';
    r.valueSingle[b] = invalid || b == '\'' || b == '&';
    r.comment[b] = invalid || b == '-';
    r.pi[b] = invalid || b == '?';
    r.name[b] = !(classes[b] & kXmlNameChar);
  }
  return r;
}

constexpr RunStops kStops = MakeRunStops();

const bool* StopsFor(int state) {
  switch (state) {
    case kText: return kStops.text;
    case kCdata: return kStops.cdata;
    case kValueDouble: return kStops.valueDouble;
    case kValueSingle: return kStops.valueSingle;
    case kComment: return kStops.comment;
    case kPi: return kStops.pi;
    case kTagName:
    case kAttrName: return kStops.name;
    default: return nullptr;
  }
}

bool IsHexDigit(int c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// A reference that lies whole in the input, from its "&" to its ";", finished as the
// byte-by-byte steps would finish it. Returns the bytes it spans, or 0 to leave the
// reference to those steps (anything unusual, or a reference cut by the feed's end).
int WholeReference(XmlTokenizer* t, const unsigned char* bytes, int count, int* rc) {
  int k = 1;
  int state;
  int first;
  if (k < count && XmlCharClass[bytes[k]] == kXmlClassLetter) {
    state = kNamedEntity;
    first = k;
  } else if (k + 1 < count && bytes[k] == '#' && bytes[k + 1] == 'x') {
    state = kHexRef;
    first = k + 2;
  } else if (k + 1 < count && bytes[k] == '#' && XmlCharClass[bytes[k + 1]] == kXmlClassDigit) {
    state = kDecRef;
    first = k + 1;
  } else {
    return 0;
  }
  int end = first;
  while (end < count && end - first <= 7 && bytes[end] != ';') {
    int c = bytes[end];
    bool ok = state == kNamedEntity ? XmlCharClass[c] == kXmlClassLetter
              : state == kHexRef    ? IsHexDigit(c)
                                    : XmlCharClass[c] == kXmlClassDigit;
    if (!ok) return 0;
    ++end;
  }
  if (end >= count || bytes[end] != ';' || end - first > 7) return 0;
  Push(t, state);
  t->entityLength = 0;
  for (int i = first; i < end; ++i) AddEntityChar(t, bytes[i]);
  *rc = state == kNamedEntity ? FinishEntity(t) : FinishReference(t, state == kHexRef ? 16 : 10);
  return end + 1;
}

inline int RunEnd(const bool* stops, const unsigned char* bytes, int i, int count) {
  while (i < count && !stops[bytes[i]]) ++i;
  return i;
}

}  // namespace

XmlTokenizer* XmlTokenizerCreate(XmlCharCallback onChar, XmlEventCallback onEvent, void* user) {
  auto* t = static_cast<XmlTokenizer*>(std::malloc(sizeof(XmlTokenizer)));
  if (!t) return nullptr;
  t->onChar = onChar;
  t->onEvent = onEvent;
  t->onText = nullptr;
  t->user = user;
  std::memset(t->stack, 0, sizeof t->stack);
  t->top = 0;
  t->tokenLength = 0;
  std::memset(t->entity, 0, sizeof t->entity);
  t->entityLength = 0;
  t->fed = 0;
  t->token[0] = '\0';
  return t;
}

void XmlTokenizerSetTextCallback(XmlTokenizer* t, XmlTextCallback onText) { t->onText = onText; }

int XmlTokenizerFeed(XmlTokenizer* t, const unsigned char* bytes, int count) {
  int i = 0;
  while (i < count) {
    int state = Top(t);
    // Runs of bytes that would each take the same step are taken whole: text and CDATA
    // go to the text callback when there is one; values, names, comments and
    // instructions are collected.
    if (const bool* stops = StopsFor(state)) {
      bool text = state == kText || state == kCdata;
      if (!text || t->onText) {
        int j = RunEnd(stops, bytes, i, count);
        if (j > i) {
          if (text) {
            int taken = j - i;
            int rc = t->onText(t->user, bytes + i, j - i, &taken);
            if (rc) {
              t->fed = i + taken;
              return rc;
            }
          } else {
            CollectRun(t, bytes + i, j - i);
          }
          i = j;
          continue;
        }
      }
    }
    int b = bytes[i];
    if (b == '&' && (state == kText || state == kValueDouble || state == kValueSingle)) {
      int rc = 0;
      if (int span = WholeReference(t, bytes + i, count - i, &rc)) {
        i += span;
        if (rc) {
          t->fed = i;
          return rc;
        }
        continue;
      }
    }
    int cls = XmlCharClass[b];
    int rc = (cls & kXmlClassInvalid) ? kXmlInvalidCharacter : Step(t, b, cls);
    ++i;
    if (rc) {
      t->fed = i;
      return rc;
    }
  }
  t->fed = count;
  return 0;
}

int XmlTokenizerFinish(XmlTokenizer* t) {
  if (!t) return kXmlInternalError;
  bool idle = t->top == 0 && t->stack[0] == kText && t->tokenLength == 0 && t->entityLength == 0;
  std::free(t);
  return idle ? 0 : kXmlUnclosedTag;
}
