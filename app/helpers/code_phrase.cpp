#include "app/helpers/code_phrase.h"

#include <cstdint>

#include "app/helpers/run_helpers.h"
#include "platform/resources/string_table.h"
#include "platform/text/cp1251.h"

PhraseBytesResult CodePhraseBytes(std::string_view phrase, SecureString& bytes, unsigned unusableText) {
  TextConversion conversion = Utf8ToCp1251(phrase, bytes);
  if (conversion) return {};
  bytes.clear();
  // Malformed UTF-8 cannot come from the edit fields; name its first byte all the same.
  std::string character = conversion.character;
  if (character.empty() && conversion.offset < phrase.size())
    character = FormatText("\\x%02X", unsigned(uint8_t(phrase[conversion.offset])));
  return {false, FormatText(LoadResString(unusableText).c_str(), character.c_str())};
}
