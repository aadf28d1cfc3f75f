#include <cstdarg>
#include <cstring>
#include <vector>

#include "xml/xml_writer.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

int XmlEscapeText(FILE* stream, const char* text, int length, bool attribute) {
  // A reader drops white space at the ends of an element's text, so there it is
  // written as references, which a reader keeps.
  int lead = 0;
  int trail = length;
  if (!attribute) {
    while (lead < length && IsBlank(text[lead])) ++lead;
    while (trail > lead && IsBlank(text[trail - 1])) --trail;
  }
  int start = 0;
  for (int i = 0; i < length; ++i) {
    const bool atEdge = i < lead || i >= trail;
    const char* reference;
    switch (text[i]) {
      case ' ':
        if (!atEdge) continue;
        reference = "&#32;";
        break;
      case '\t':
        if (!atEdge) continue;
        reference = "&#9;";
        break;
      case '&': reference = "&amp;"; break;
      case '<': reference = "&lt;"; break;
      case '>': reference = "&gt;"; break;
      case '\r': reference = "&#xD;"; break;
      case '\n': reference = "&#xA;"; break;
      case '"':
        if (!attribute) continue;
        reference = "&quot;";
        break;
      default: continue;
    }
    size_t run = static_cast<size_t>(i - start);
    if (run && fwrite_unlocked(text + start, 1, run, stream) != run) return -1;
    if (fputs_unlocked(reference, stream) == EOF) return -1;
    start = i + 1;
  }
  size_t run = static_cast<size_t>(length - start);
  if (run && fwrite_unlocked(text + start, 1, run, stream) != run) return -1;
  return 0;
}

int XmlEscapeToBuffer(char* destination, int size, const char* text, int length) {
  if (!destination || size <= 0) return 0;
  int out = 0;
  for (int i = 0; text && i < length; ++i) {
    const char* piece = text[i] == '&' ? "&amp;" : text[i] == '<' ? "&lt;" : nullptr;
    int n = piece ? static_cast<int>(std::strlen(piece)) : 1;
    if (n > size - 1 - out) break;
    if (piece) std::memcpy(destination + out, piece, static_cast<size_t>(n));
    else destination[out] = text[i];
    out += n;
  }
  destination[out] = '\0';
  return out;
}

int XmlEscapeToBuffer(char* destination, int size, const char* text) {
  return XmlEscapeToBuffer(destination, size, text, text ? static_cast<int>(std::strlen(text)) : 0);
}

int XmlEscapeToBufferF(char* destination, int size, const char* format, ...) {
  if (!destination || size <= 0) return 0;
  std::vector<char> formatted(static_cast<size_t>(size), '\0');
  va_list args;
  va_start(args, format);
  std::vsnprintf(formatted.data(), formatted.size(), format, args);
  va_end(args);
  return XmlEscapeToBuffer(destination, size, formatted.data());
}
