// The letter classes of all 256 bytes against the C library's wide-character classes of
// the character iconv gives for each byte.
#include <iconv.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cwctype>
#include <string>

#include "platform/text/cp1251.h"
#include "platform/text/letter_classes.h"

namespace {

TEST(LetterClasses, AgreeWithTheLibraryForEveryByte) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  iconv_t cd = iconv_open("WCHAR_T", "WINDOWS-1251");
  ASSERT_NE(cd, (iconv_t)-1);
  int uppers = 0, lowers = 0;
  for (int b = 1; b < 256; ++b) {
    char in = char(b);
    wchar_t wide = 0;
    char* inPtr = &in;
    size_t inLeft = 1;
    char* outPtr = reinterpret_cast<char*>(&wide);
    size_t outLeft = sizeof wide;
    bool mapped = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != size_t(-1);
    bool upper = mapped && std::iswalpha(wint_t(wide)) && std::iswupper(wint_t(wide));
    bool lower = mapped && std::iswalpha(wint_t(wide)) && std::iswlower(wint_t(wide));
    EXPECT_EQ(IsCp1251Upper(uint8_t(b)), upper) << "byte " << b;
    EXPECT_EQ(IsCp1251Lower(uint8_t(b)), lower) << "byte " << b;
    EXPECT_EQ(IsCp1251Alpha(uint8_t(b)), upper || lower) << "byte " << b;
    uppers += upper;
    lowers += lower;
  }
  iconv_close(cd);
  std::setlocale(LC_CTYPE, "C");
  EXPECT_GT(uppers, 26 + 32);  // Latin, Russian and the other Cyrillic capitals
  EXPECT_GT(lowers, 26 + 32);
}

TEST(LetterClasses, DigitsAreTheTenAsciiDigitsOnly) {
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(IsCp1251Digit(uint8_t(b)), b >= '0' && b <= '9') << b;
  }
  EXPECT_FALSE(IsCp1251Digit(0xB9));  // the numero sign
}

TEST(LetterClasses, SpecialSetIsTheTwentyNineCharacters) {
  const uint8_t expected[] = {0x21, 0x40, 0x23, 0x24, 0x25, 0x5E, 0x26, 0x2A, 0x3F, 0x28,
                              0x29, 0x5F, 0x7E, 0x60, 0x2D, 0x2B, 0x3A, 0x3B, 0x2E, 0x3D,
                              0x22, 0x27, 0x5C, 0x2F, 0x5B, 0x5D, 0x7B, 0x7C, 0x7D};
  ASSERT_EQ(kPhraseSpecialCharacters.size(), sizeof expected);
  int count = 0;
  for (int b = 0; b < 256; ++b) count += IsPhraseSpecial(uint8_t(b));
  EXPECT_EQ(count, 29);
  for (size_t i = 0; i < sizeof expected; ++i) {
    EXPECT_EQ(uint8_t(kPhraseSpecialCharacters[i]), expected[i]) << i;
  }
  for (char c : std::string(", <>\t")) EXPECT_FALSE(IsPhraseSpecial(uint8_t(c))) << c;
}

TEST(LetterClasses, CyrillicPhraseHasBothCases) {
  std::string phrase;
  ASSERT_TRUE(Utf8ToCp1251("ПаРоЛь1#", phrase).ok());
  ASSERT_EQ(phrase.size(), 8u);
  bool upper = false, lower = false;
  for (char c : phrase) {
    upper |= IsCp1251Upper(uint8_t(c));
    lower |= IsCp1251Lower(uint8_t(c));
  }
  EXPECT_TRUE(upper);
  EXPECT_TRUE(lower);
}

}  // namespace
