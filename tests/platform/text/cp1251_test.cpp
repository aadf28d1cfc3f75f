// Windows-1251 against iconv, byte by byte, and the refusals of the phrase conversion.
#include <iconv.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/text/cp1251.h"
#include "platform/text/utf8.h"

namespace {

// iconv's answer for one conversion; none when iconv refuses the input.
std::optional<std::string> Iconv(const char* to, const char* from, const std::string& input) {
  iconv_t cd = iconv_open(to, from);
  EXPECT_NE(cd, (iconv_t)-1);
  std::string in = input;
  std::string out(input.size() * 4 + 8, '\0');
  char* inPtr = in.data();
  size_t inLeft = in.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (rc == size_t(-1)) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

TEST(Cp1251, EveryByteDecodesAsIconvDoes) {
  for (int b = 0; b < 256; ++b) {
    std::string byte(1, char(b));
    std::optional<std::string> expected = Iconv("UTF-8", "WINDOWS-1251", byte);
    std::string ours;
    TextConversion result = Cp1251ToUtf8(byte, ours);
    ASSERT_EQ(result.ok(), expected.has_value()) << "byte " << b;
    if (expected) {
      EXPECT_EQ(ours, *expected) << "byte " << b;
    }
  }
}

TEST(Cp1251, EveryCharacterEncodesBackToItsByte) {
  for (int b = 0; b < 256; ++b) {
    std::optional<char32_t> c = Cp1251ToUnicode(uint8_t(b));
    if (!c) continue;
    std::string utf8;
    AppendUtf8(utf8, *c);
    std::optional<std::string> expected = Iconv("WINDOWS-1251", "UTF-8", utf8);
    ASSERT_TRUE(expected.has_value()) << "byte " << b;
    std::string ours;
    ASSERT_TRUE(Utf8ToCp1251(utf8, ours).ok()) << "byte " << b;
    EXPECT_EQ(ours, *expected) << "byte " << b;
    EXPECT_EQ(ours, std::string(1, char(b)));
  }
}

TEST(Cp1251, CharactersOutsideTheCodePageAreRefusedAsIconvRefusesThem) {
  // A sample of the Basic Multilingual Plane around the code page's repertoire.
  for (char32_t c = 0x80; c < 0x2200; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string utf8;
    AppendUtf8(utf8, c);
    bool iconvTakes = Iconv("WINDOWS-1251", "UTF-8", utf8).has_value();
    EXPECT_EQ(UnicodeToCp1251(c).has_value(), iconvTakes) << std::hex << unsigned(c);
  }
}

TEST(Cp1251, PhraseConversionRefusesWhatTheCodePageLacks) {
  struct Case {
    const char* utf8;
    TextConversion::Problem problem;
    size_t offset;
    const char* character;
  };
  const Case cases[] = {
      {"Пароль1!", TextConversion::Problem::None, 0, ""},
      {"", TextConversion::Problem::None, 0, ""},
      {"Grüße1!", TextConversion::Problem::Unmapped, 2, "ü"},
      {"ab€№ё", TextConversion::Problem::None, 0, ""},
      {"key😀", TextConversion::Problem::Unmapped, 3, "😀"},
      {"a\xC3", TextConversion::Problem::InvalidUtf8, 1, ""},
      {"\xC0\x80", TextConversion::Problem::InvalidUtf8, 0, ""},     // overlong NUL
      {"x\xED\xA0\x80", TextConversion::Problem::InvalidUtf8, 1, ""},  // surrogate
  };
  for (const Case& c : cases) {
    SecureString out("left over");
    TextConversion result = Utf8ToCp1251(c.utf8, out);
    EXPECT_EQ(result.problem, c.problem) << c.utf8;
    if (c.problem == TextConversion::Problem::None) {
      EXPECT_EQ(std::string(out.view()), *Iconv("WINDOWS-1251", "UTF-8", c.utf8));
    } else {
      EXPECT_TRUE(out.empty()) << c.utf8;
      EXPECT_EQ(result.offset, c.offset) << c.utf8;
      EXPECT_EQ(result.character, c.character) << c.utf8;
      EXPECT_FALSE(result.message.empty());
    }
  }
}

TEST(Cp1251, SecretRoundTripKeepsThePhrase) {
  SecureString bytes;
  ASSERT_TRUE(Utf8ToCp1251("Ключ#2024 Ёж", bytes).ok());
  EXPECT_EQ(bytes.size(), 12u);  // one byte a character
  SecureString back;
  ASSERT_TRUE(Cp1251ToUtf8(bytes.view(), back).ok());
  EXPECT_EQ(back.view(), "Ключ#2024 Ёж");
  SecureString undefined;
  EXPECT_FALSE(Cp1251ToUtf8("a\x98", undefined).ok());
}

TEST(Utf16, RoundTripIncludingSurrogatePairs) {
  std::u16string units;
  ASSERT_TRUE(Utf8ToUtf16("aЖ€😀", units));
  EXPECT_EQ(units, u"aЖ€😀");
  std::string back;
  ASSERT_TRUE(Utf16ToUtf8(units, back));
  EXPECT_EQ(back, "aЖ€😀");
  EXPECT_FALSE(Utf16ToUtf8(std::u16string(1, char16_t(0xD800)), back));
}

}  // namespace
