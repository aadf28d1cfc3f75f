#include "xml/xml_declaration.h"

#include <cstring>
#include <string_view>

bool XmlDeclarationEncoding(const char* text, int length, char (&name)[64]) {
  if (!text || length < 4) return false;
  std::string_view pi(text, static_cast<size_t>(length));
  if (pi.substr(0, 4) != "xml ") return false;
  size_t at = pi.find("encoding");
  if (at == std::string_view::npos) return false;
  size_t i = at + 8;
  auto skipBlanks = [&] {
    while (i < pi.size() && (pi[i] == ' ' || pi[i] == '\t')) ++i;
  };
  skipBlanks();
  if (i >= pi.size() || pi[i] != '=') return false;
  ++i;
  skipBlanks();
  if (i >= pi.size() || pi[i] != '"') return false;
  ++i;
  size_t close = pi.find('"', i);
  if (close == std::string_view::npos) return false;
  size_t n = close - i;
  if (n > 63) n = 63;
  std::memcpy(name, pi.data() + i, n);
  name[n] = '\0';
  return true;
}
