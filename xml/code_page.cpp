#include "xml/code_page.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "xml/code_page_tables.h"

XmlEncoding EncodingFromName(const char* name) {
  if (!name) return kXmlEncodingUnknown;
  if (strcasecmp(name, "windows-1251") == 0 || std::strstr(name, "1251")) return kXmlEncodingCp1251;
  if (strcasecmp(name, "koi8-r") == 0) return kXmlEncodingKoi8r;
  if (strcasecmp(name, "utf-8") == 0) return kXmlEncodingUtf8;
  return kXmlEncodingUnknown;
}

XmlConverter SelectConverter(int from, int to) {
  if (from == to || from == kXmlEncodingUnknown) return CopyText;
  switch (from) {
    case kXmlEncodingCp1251:
      if (to == kXmlEncodingKoi8r) return Cp1251ToKoi8r;
      if (to == kXmlEncodingUtf8) return Cp1251ToUtf8;
      return FillQuestionMarks;
    case kXmlEncodingKoi8r:
      if (to == kXmlEncodingCp1251) return Koi8rToCp1251;
      return FillQuestionMarks;
    case kXmlEncodingUtf8:
      if (to == kXmlEncodingCp1251) return Utf8ToCp1251;
      if (to == kXmlEncodingKoi8r) return Utf8ToKoi8r;
      return FillQuestionMarks;
    default:
      return CopyText;
  }
}

void SkipUtf8Bom(const unsigned char** text, int* length) {
  const unsigned char* t = *text;
  if (*length >= 3 && t[0] == 0xEF && t[1] == 0xBB && t[2] == 0xBF) {
    *text = t + 3;
    *length -= 3;
  }
}

int Utf8CharCount(const unsigned char* text, int length) {
  SkipUtf8Bom(&text, &length);
  int count = 0;
  int i = 0;
  while (i < length) {
    int n = kUtf8LeadLength[text[i]];
    if (n == 0 || n > length - i) return 0;
    i += n;
    ++count;
  }
  return count;
}

int ConvertedLength(int from, int to, const unsigned char* source, int length) {
  if (from == kXmlEncodingUtf8 && to != kXmlEncodingUtf8) return Utf8CharCount(source, length);
  if (from != kXmlEncodingUtf8 && to == kXmlEncodingUtf8) return length > 0x3FFFFFFF ? 0 : 2 * length;
  return length;
}

void CopyText(char* destination, int destinationLength, const unsigned char* source, int sourceLength) {
  int n = std::max(0, std::min(destinationLength, sourceLength));
  std::memcpy(destination, source, static_cast<size_t>(n));
  if (n < destinationLength) destination[n] = '\0';
}

void FillQuestionMarks(char* destination, int destinationLength, const unsigned char*, int) {
  if (destinationLength > 0) std::memset(destination, '?', static_cast<size_t>(destinationLength));
}

namespace {

void ThroughTable(const unsigned char* table, char* destination, int destinationLength,
                  const unsigned char* source, int sourceLength) {
  int n = std::min(destinationLength, sourceLength);
  for (int i = 0; i < n; ++i) destination[i] = static_cast<char>(table[source[i]]);
  if (n >= 0 && n < destinationLength) destination[n] = '\0';
}

// One output byte per UTF-8 sequence; a byte that starts no sequence spoils the whole
// text.
void FromUtf8(const unsigned char* d0, const unsigned char* d1, bool numero, char* destination,
              int destinationLength, const unsigned char* source, int sourceLength) {
  SkipUtf8Bom(&source, &sourceLength);
  int out = 0;
  int i = 0;
  while (i < sourceLength && out < destinationLength) {
    unsigned char lead = source[i];
    int n = kUtf8LeadLength[lead];
    if (n == 0) {
      FillQuestionMarks(destination, destinationLength, nullptr, 0);
      return;
    }
    unsigned char c = '?';
    if (n == 1) {
      c = lead;
    } else if (n > sourceLength - i) {
      c = '?';
    } else if (n == 2) {
      if (lead == 0xD0) c = d0[source[i + 1]];
      else if (lead == 0xD1) c = d1[source[i + 1]];
    } else if (n == 3 && numero && lead == 0xE2 && source[i + 1] == 0x84 && source[i + 2] == 0x96) {
      c = 0xB9;  // U+2116 NUMERO SIGN
    }
    destination[out++] = static_cast<char>(c);
    i += n;
  }
  if (out < destinationLength) destination[out] = '\0';
}

}  // namespace

void Cp1251ToKoi8r(char* destination, int destinationLength, const unsigned char* source, int sourceLength) {
  ThroughTable(kCp1251ToKoi8r, destination, destinationLength, source, sourceLength);
}

void Koi8rToCp1251(char* destination, int destinationLength, const unsigned char* source, int sourceLength) {
  ThroughTable(kKoi8rToCp1251, destination, destinationLength, source, sourceLength);
}

void Utf8ToCp1251(char* destination, int destinationLength, const unsigned char* source, int sourceLength) {
  FromUtf8(kUtf8D0ToCp1251, kUtf8D1ToCp1251, true, destination, destinationLength, source, sourceLength);
}

void Utf8ToKoi8r(char* destination, int destinationLength, const unsigned char* source, int sourceLength) {
  FromUtf8(kUtf8D0ToKoi8r, kUtf8D1ToKoi8r, false, destination, destinationLength, source, sourceLength);
}

void Cp1251ToUtf8(char* destination, int destinationLength, const unsigned char* source, int sourceLength) {
  int out = 0;
  for (int i = 0; i < sourceLength; ++i) {
    unsigned b = source[i];
    unsigned u = b < 0x80 ? b : kCp1251Unicode[b - 0x80];
    if (u == 0) u = '?';  // 0x98 is undefined in windows-1251
    unsigned char bytes[3];
    int n;
    if (u < 0x80) {
      bytes[0] = static_cast<unsigned char>(u);
      n = 1;
    } else if (u < 0x800) {
      bytes[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
      bytes[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
      n = 2;
    } else {
      bytes[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
      bytes[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
      bytes[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
      n = 3;
    }
    if (n > destinationLength - out) {
      // The text does not fit: the whole destination becomes "?".
      FillQuestionMarks(destination, destinationLength, nullptr, 0);
      return;
    }
    std::memcpy(destination + out, bytes, static_cast<size_t>(n));
    out += n;
  }
  if (out < destinationLength) destination[out] = '\0';
}
