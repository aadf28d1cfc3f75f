/*
 * Turns a code phrase from UTF-8 into single-byte CP1251 bytes, and on failure builds the user's
 * message naming the first character that has no place there.
 */
#include "app/code_phrase.h"

#include <cstdio>

#include "platform/resources/string_table.h"
#include "platform/text/cp1251.h"

namespace {

constexpr unsigned kUnusableCharacter = 300;

}  // namespace

PhraseBytesResult CodePhraseBytes(std::string_view phrase, SecureString& bytes) {
  TextConversion conversion = Utf8ToCp1251(phrase, bytes);
  if (conversion) return {};
  bytes.clear();
  // Malformed UTF-8 cannot come from the edit fields; name its first byte all the same.
  std::string character = conversion.character;
  if (character.empty() && conversion.offset < phrase.size()) {
    char hex[8];
    // A byte the conversion could not place, such as 0xC3, is shown as \xC3.
    std::snprintf(hex, sizeof(hex), "\\x%02X", unsigned(uint8_t(phrase[conversion.offset])));
    character = hex;
  }
  const std::string format = LoadResString(kUnusableCharacter);
  char text[1024];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(text, sizeof(text), format.c_str(), character.c_str());
#pragma GCC diagnostic pop
  return {false, text};
}
