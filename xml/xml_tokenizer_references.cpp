#include "xml/xml_tokenizer_state.h"

namespace xml_tokenizer {

namespace {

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

// Characters XML 1.0 does not allow, which a reference may not name either; 0x7F is
// refused too, as the tokenizer refuses it in the input.
bool IsForbiddenChar(unsigned long v) {
  if (v < 0x20) return v != '\t' && v != '\n' && v != '\r';
  if (v == 0x7F) return true;
  return (v >= 0xD800 && v <= 0xDFFF) || v == 0xFFFE || v == 0xFFFF || v > 0x10FFFF;
}

bool IsHexDigit(int c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

}  // namespace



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

int PlainReference(const unsigned char* bytes, int count, unsigned char out[2], int* length) {
  if (count < 4) return 0;
  int b1 = bytes[1];
  if (b1 != '#') {
    // The five named references.
    if (bytes[2] == 't' && bytes[3] == ';' && (b1 == 'l' || b1 == 'g')) {
      out[0] = b1 == 'l' ? '<' : '>';
      *length = 1;
      return 4;
    }
    if (count >= 5 && b1 == 'a' && bytes[2] == 'm' && bytes[3] == 'p' && bytes[4] == ';') {
      out[0] = '&';
      *length = 1;
      return 5;
    }
    if (count >= 6 && bytes[5] == ';') {
      if (b1 == 'q' && bytes[2] == 'u' && bytes[3] == 'o' && bytes[4] == 't') out[0] = '"';
      else if (b1 == 'a' && bytes[2] == 'p' && bytes[3] == 'o' && bytes[4] == 's') out[0] = '\'';
      else return 0;
      *length = 1;
      return 6;
    }
    return 0;
  }
  bool hex = bytes[2] == 'x';
  int first = hex ? 3 : 2;
  int end = first;
  unsigned long v = 0;
  while (end < count && end - first < 7) {
    int c = bytes[end];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')) d = (c | 0x20) - 'a' + 10;
    else break;
    v = v * (hex ? 16 : 10) + static_cast<unsigned long>(d);
    ++end;
  }
  if (end == first || end >= count || bytes[end] != ';' || IsForbiddenChar(v)) return 0;
  if (v <= 255) {
    out[0] = static_cast<unsigned char>(v);
    *length = 1;
  } else if (v <= 2047) {
    out[0] = static_cast<unsigned char>(0xC0 | (v >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (v & 0x3F));
    *length = 2;
  } else {
    out[0] = '?';
    *length = 1;
  }
  return end + 1;
}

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
  t->entityLength = end - first;  // at most 7
  std::memcpy(t->entity, bytes + first, static_cast<size_t>(t->entityLength));
  *rc = state == kNamedEntity ? FinishEntity(t) : FinishReference(t, state == kHexRef ? 16 : 10);
  return end + 1;
}

}  // namespace xml_tokenizer
