#include "signature/token/ansi_pin.h"

#include <gtest/gtest.h>

namespace {

struct AnsiCase {
  const char* utf8;
  const char* ansi;
};

TEST(AnsiPin, ConvertsUtf8ToWindows1251WithQuestionMarksForTheRest) {
  const AnsiCase cases[] = {
      {"", ""},
      {"plain 123", "plain 123"},
      {"\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C" "1", "\xCF\xE0\xF0\xEE\xEB\xFC" "1"},
      {"\xD0\x81\xD1\x91\xE2\x84\x96", "\xA8\xB8\xB9"},           // Ё ё №
      {"\xE2\x82\xAC", "\x88"},                                   // €
      {"a\xE6\xBC\xA2z", "a?z"},                                  // a character 1251 lacks
      {"a\xFFz", "a?z"},                                          // not UTF-8
      {"a\xD0", "a?"},                                            // cut short
      {"\xF0\x9F\x98\x80" "!", "?!"},                                // outside the BMP
  };
  for (const AnsiCase& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf8ToAnsiString(c.utf8).view(), c.ansi);
  }
}

}  // namespace
