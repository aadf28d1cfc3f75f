#include "xml/xml_tokenizer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "xml/xml_char_class.h"
#include "xml/xml_text_buffer.h"
#include "xml/xml_tokenizer_state.h"

using namespace xml_tokenizer;

namespace {

// Every token goes through here: the text sink holds only until the next token.
int Event(XmlTokenizer* t, int type, const char* text, int length) {
  t->textSink = nullptr;
  return t->onEvent(t->user, type, text, length);
}

int Send(XmlTokenizer* t, int type) {
  if (t->tokenLength == 0) return 0;
  int n = t->tokenLength;
  t->token[n] = '\0';
  t->tokenLength = 0;
  return Event(t, type, t->token, n);
}

int SendComment(XmlTokenizer* t) {
  int n = t->tokenLength;
  t->token[n] = '\0';
  t->tokenLength = 0;
  return Event(t, kXmlEventComment, t->token, n);
}

// Collects bytes of a comment, handing a full buffer on as a piece first.
int CollectComment(XmlTokenizer* t, const unsigned char* bytes, int n) {
  while (n > 0) {
    if (t->tokenLength == kXmlMaxToken) {
      t->token[kXmlMaxToken] = '\0';
      t->tokenLength = 0;
      if (int rc = Event(t, kXmlEventCommentPiece, t->token, kXmlMaxToken)) return rc;
    }
    int room = kXmlMaxToken - t->tokenLength;
    int k = n < room ? n : room;
    CollectRun(t, bytes, k);
    bytes += k;
    n -= k;
  }
  return 0;
}

int SendEmptyEnd(XmlTokenizer* t) { return Event(t, kXmlEventEndTag, "", 0); }

inline int Char(XmlTokenizer* t, int b) { return t->onChar(t->user, b, XmlCharClass[b]); }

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
    case kComment: {
      if (b == '-') { Top(t) = kCommentDash; return 0; }
      unsigned char c = static_cast<unsigned char>(b);
      return CollectComment(t, &c, 1);
    }
    case kCommentDash: {
      if (b == '-') { Top(t) = kCommentDashDash; return 0; }
      Top(t) = kComment;
      const unsigned char bytes[] = {'-', static_cast<unsigned char>(b)};
      return CollectComment(t, bytes, 2);
    }
    case kCommentDashDash: {
      if (b == '-') {
        const unsigned char dash = '-';
        return CollectComment(t, &dash, 1);
      }
      if (b == '>') { Top(t) = kText; return SendComment(t); }
      Top(t) = kComment;
      const unsigned char bytes[] = {'-', '-', static_cast<unsigned char>(b)};
      return CollectComment(t, bytes, 3);
    }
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

inline int RunEnd(const bool* stops, const unsigned char* bytes, int i, int count) {
  while (i < count && !stops[bytes[i]]) ++i;
  return i;
}

// The special bytes of the states whose stops are those bytes and the invalid ones;
// -1 for the others.
struct RunSpecials {
  int first, second;
};

RunSpecials SpecialsFor(int state) {
  switch (state) {
    case kText: return {'<', '&'};
    case kCdata: return {']', ']'};
    case kValueDouble: return {'"', '&'};
    case kValueSingle: return {'\'', '&'};
    case kComment: return {'-', '-'};
    case kPi: return {'?', '?'};
    default: return {-1, -1};
  }
}

// RunEnd for those states, sixteen bytes at a time: the stops of a block are found
// whole, the special bytes, 0x7F and the control bytes other than TAB, LF and CR.
inline int FastRunEnd(const bool* stops, RunSpecials specials, const unsigned char* bytes, int i, int count) {
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(static_cast<char>(specials.first));
  const __m128i second = _mm_set1_epi8(static_cast<char>(specials.second));
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i control = _mm_set1_epi8(0x1F);
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  while (count - i >= 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(x, first), _mm_cmpeq_epi8(x, second));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(x, del));
    __m128i space = _mm_or_si128(_mm_cmpeq_epi8(x, tab), _mm_or_si128(_mm_cmpeq_epi8(x, lf), _mm_cmpeq_epi8(x, cr)));
    hit = _mm_or_si128(hit, _mm_andnot_si128(space, _mm_cmpeq_epi8(_mm_min_epu8(x, control), x)));
    if (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit))) return i + __builtin_ctz(mask);
    i += 16;
  }
#else
  (void)specials;
#endif
  return RunEnd(stops, bytes, i, count);
}

// Hands on the bytes of a plain reference as Deliver does: text goes to the char
// callback with the class of ';', or, when none of them is white space, which only the
// char callback may be given from a reference, as a run; a value collects them.
int DeliverPlain(XmlTokenizer* t, int state, const unsigned char* out, int n) {
  t->entityLength = 0;
  if (state != kText) {
    for (int k = 0; k < n; ++k) Collect(t, out[k]);
    return 0;
  }
  // A reference's two bytes are a UTF-8 sequence, never white space.
  bool space = n == 1 && (XmlCharClass[out[0]] & kXmlClassSpace) != 0;
  if (t->onText && !space) {
    int taken = n;
    return t->onText(t->user, out, n, &taken);
  }
  for (int k = 0; k < n; ++k)
    if (int rc = t->onChar(t->user, out[k], XmlCharClass[static_cast<unsigned char>(';')])) return rc;
  return 0;
}

// Text with a text callback: its runs and the plain references between them in one
// loop, up to markup, any other reference, an invalid byte or the end of the input.
// Returns where it stopped; on failure sets `rc` and the fed count.
int TakeText(XmlTokenizer* t, const unsigned char* bytes, int i, int count, int* rc) {
  static constexpr RunSpecials kTextSpecials = {'<', '&'};
  for (;;) {
    int j = FastRunEnd(kStops.text, kTextSpecials, bytes, i, count);
    if (j > i) {
      if (XmlTextBuffer* sink = t->textSink) {
        if (sink->Append(reinterpret_cast<const char*>(bytes) + i, j - i) != 0) {
          t->fed = i + 1;
          *rc = kXmlInternalError;
          return j;
        }
      } else {
        int taken = j - i;
        if (int r = t->onText(t->user, bytes + i, j - i, &taken)) {
          t->fed = i + taken;
          *rc = r;
          return j;
        }
      }
      i = j;
    }
    if (i >= count || bytes[i] != '&') return i;
    unsigned char out[2];
    int n = 0;
    int span = PlainReference(bytes + i, count - i, out, &n);
    if (!span) return i;
    i += span;
    if (XmlTextBuffer* sink = t->textSink) {
      t->entityLength = 0;
      for (int k = 0; k < n; ++k) {
        if (sink->Push(out[k]) != 0) {
          t->fed = i;
          *rc = kXmlInternalError;
          return i;
        }
      }
      continue;
    }
    if (int r = DeliverPlain(t, kText, out, n)) {
      t->fed = i;
      *rc = r;
      return i;
    }
  }
}

}  // namespace

XmlTokenizer* XmlTokenizerCreate(XmlCharCallback onChar, XmlEventCallback onEvent, void* user) {
  auto* t = static_cast<XmlTokenizer*>(std::malloc(sizeof(XmlTokenizer)));
  if (!t) return nullptr;
  t->onChar = onChar;
  t->onEvent = onEvent;
  t->onText = nullptr;
  t->textSink = nullptr;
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

void XmlTokenizerSetTextSink(XmlTokenizer* t, XmlTextBuffer* sink) { t->textSink = sink; }

int XmlTokenizerFeed(XmlTokenizer* t, const unsigned char* bytes, int count) {
  int i = 0;
  while (i < count) {
    int state = Top(t);
    // Runs of bytes that would each take the same step are taken whole: text and CDATA
    // go to the text callback when there is one; values, names, comments and
    // instructions are collected.
    if (state == kText && t->onText) {
      // The common case of text, with its references, in a loop of its own; what it
      // stops at is a byte no run takes.
      int rc = 0;
      i = TakeText(t, bytes, i, count, &rc);
      if (rc) return rc;
      if (i >= count) break;
    } else if (const bool* stops = StopsFor(state)) {
      bool text = state == kText || state == kCdata;
      if (!text || t->onText) {
        RunSpecials specials = SpecialsFor(state);
        int j = specials.first < 0 ? RunEnd(stops, bytes, i, count) : FastRunEnd(stops, specials, bytes, i, count);
        if (j > i) {
          if (text) {
            int taken = j - i;
            int rc = t->onText(t->user, bytes + i, j - i, &taken);
            if (rc) {
              t->fed = i + taken;
              return rc;
            }
          } else if (state == kComment) {
            if (int rc = CollectComment(t, bytes + i, j - i)) {
              t->fed = j;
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
      unsigned char out[2];
      int n = 0;
      if (int span = PlainReference(bytes + i, count - i, out, &n)) {
        i += span;
        if (int rc = DeliverPlain(t, state, out, n)) {
          t->fed = i;
          return rc;
        }
        continue;
      }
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
