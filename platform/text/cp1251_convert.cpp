#include <cstdio>

#include "platform/text/cp1251.h"
#include "platform/text/utf8.h"

namespace {

std::string CodePoint(char32_t c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", unsigned(c));
  return buffer;
}

// Both directions hand each output unit to `put`: the secret overloads give it a wiping
// buffer sized up front, so the text is never reallocated and leaves no unwiped copy.
template <typename Sink>
TextConversion ToCp1251(std::string_view utf8, Sink&& put) {
  TextConversion result;
  for (size_t pos = 0; pos < utf8.size();) {
    Utf8Char d = DecodeUtf8At(utf8, pos);
    if (d.length == 0) {
      result.problem = TextConversion::Problem::InvalidUtf8;
      result.offset = pos;
      result.message = "The text is not valid UTF-8 (byte " + std::to_string(pos) + ").";
      return result;
    }
    std::optional<uint8_t> byte = UnicodeToCp1251(d.character);
    if (!byte) {
      result.problem = TextConversion::Problem::Unmapped;
      result.offset = pos;
      result.character.assign(utf8.substr(pos, d.length));
      result.message = "The character \"" + result.character + "\" (" + CodePoint(d.character) +
                       ") has no windows-1251 code.";
      return result;
    }
    put(*byte);
    pos += d.length;
  }
  return result;
}

template <typename Sink>
TextConversion FromCp1251(std::string_view cp1251, Sink&& put) {
  TextConversion result;
  for (size_t pos = 0; pos < cp1251.size(); ++pos) {
    std::optional<char32_t> c = Cp1251ToUnicode(uint8_t(cp1251[pos]));
    if (!c) {
      result.problem = TextConversion::Problem::Unmapped;
      result.offset = pos;
      result.message = "The byte 0x98 at " + std::to_string(pos) + " has no windows-1251 character.";
      return result;
    }
    put(*c);
  }
  return result;
}

}  // namespace

TextConversion Utf8ToCp1251(std::string_view utf8, std::string& out) {
  out.clear();
  TextConversion result = ToCp1251(utf8, [&](uint8_t b) { out += char(b); });
  if (!result) out.clear();
  return result;
}

TextConversion Cp1251ToUtf8(std::string_view cp1251, std::string& out) {
  out.clear();
  TextConversion result = FromCp1251(cp1251, [&](char32_t c) { AppendUtf8(out, c); });
  if (!result) out.clear();
  return result;
}

TextConversion Utf8ToCp1251(std::string_view utf8, SecureString& out) {
  SecureBytes buffer(utf8.size());  // never more bytes than the UTF-8 text
  size_t used = 0;
  TextConversion result = ToCp1251(utf8, [&](uint8_t b) { buffer[used++] = b; });
  if (result) {
    out.assign(std::string_view(reinterpret_cast<const char*>(buffer.data()), used));
  } else {
    out.clear();
  }
  return result;
}

TextConversion Cp1251ToUtf8(std::string_view cp1251, SecureString& out) {
  SecureBytes buffer(cp1251.size() * 3);  // at most three UTF-8 bytes a character
  size_t used = 0;
  TextConversion result = FromCp1251(cp1251, [&](char32_t c) {
    std::string bytes;  // at most 3 bytes: stays in the small-string buffer
    AppendUtf8(bytes, c);
    for (char b : bytes) buffer[used++] = uint8_t(b);
    OPENSSL_cleanse(bytes.data(), bytes.size());
  });
  if (result) {
    out.assign(std::string_view(reinterpret_cast<const char*>(buffer.data()), used));
  } else {
    out.clear();
  }
  return result;
}
