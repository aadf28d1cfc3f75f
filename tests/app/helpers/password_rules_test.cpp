/*
 * Tests the password rules on the windows-1251 bytes that CodePhraseBytes makes from UTF-8 input.
 * The tests cover five yes/no rules, per-class counts, a strength score, and the conversion's
 * refusal of characters that windows-1251 lacks.
 */
#include "app/helpers/password_rules.h"

#include <gtest/gtest.h>

#include "app/helpers/code_phrase.h"
#include "platform/resources/string_table.h"

namespace {

// The phrase's windows-1251 bytes, as the rules see them.
std::string Bytes(std::string_view utf8) {
  SecureString bytes;
  // A failed conversion fails the test and prints the error.
  PhraseBytesResult result = CodePhraseBytes(utf8, bytes);
  EXPECT_TRUE(result) << result.error;
  return std::string(bytes.view());
}

// Length needs eight bytes: seven-byte "Abcdefg" fails. Each Cyrillic letter is one byte, so
// "Пароль1#" passes and its letters count as upper or lower case.
TEST(PasswordRules, FiveRulesOnTheWindows1251Bytes) {
  struct Case {
    const char* phrase;  // UTF-8, as typed
    bool longEnough, upper, lower, digit, special;
  } cases[] = {
      {"Abcdef1!", true, true, true, true, true},
      {"abcdef1!", true, false, true, true, true},
      {"Abcdef1x", true, true, true, true, false},
      {"Ab1!", false, true, true, true, true},
      {"Abcdef1,", true, true, true, true, false},  // commas, spaces and
      {"Abc def1", true, true, true, true, false},  // angle brackets are not special
      {"Abc<de>1", true, true, true, true, false},
      {"Пароль1#", true, true, true, true, true},   // Cyrillic: eight bytes, both cases
      {"пароль1#", true, false, true, true, true},
      {"ПАРОЛЬ1#", true, true, false, true, true},
      {"Abcdefg", false, true, true, false, false},
      {"ABCDEFG1", true, true, false, true, false},
      {"Abcdef№!", true, true, true, false, true},  // the numero sign is no digit
      {"", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phrase);
    const std::string s = Bytes(c.phrase);
    EXPECT_EQ(IsLongEnough(s), c.longEnough);
    EXPECT_EQ(HasUpper(s), c.upper);
    EXPECT_EQ(HasLower(s), c.lower);
    EXPECT_EQ(HasDigit(s), c.digit);
    EXPECT_EQ(HasSpecial(s), c.special);
  }
}

// Tries every non-zero byte. Only the 29 listed ASCII characters count as special.
TEST(PasswordRules, EverySpecialCharacterCountsAndNoOther) {
  const std::string special = "!@#$%^&*?()_~`-+:;.=\"'\\/[]{|}";
  EXPECT_EQ(CountSpecial(special, special), 29);
  for (int b = 1; b < 256; ++b) {
    const std::string one(1, char(b));
    EXPECT_EQ(HasSpecial(one), special.find(char(b)) != std::string::npos) << b;
  }
  EXPECT_EQ(CountSpecial("a,b", ","), 1);  // the set is the caller's
}

// Upper: Ё, A, Я make 3. Lower: ё, b, c, я make 4.
TEST(PasswordRules, CountsLettersAndDigits) {
  const std::string s = Bytes("ЁёAbc123Яя");
  EXPECT_EQ(CountUpper(s), 3);
  EXPECT_EQ(CountLower(s), 4);
  EXPECT_EQ(CountDigits(s), 3);
}

// "AB" scores 5 and "ab" scores 15, so lower case alone adds 10, while "Ab" gets 20 for both
// cases. Both the Latin and the Cyrillic phrase reach the top score of 105.
TEST(PasswordRules, StrengthScore) {
  struct Case {
    const char* phrase;
    int score;
  } cases[] = {
      {"", 0},
      {"Ab", 25},          // 5 for the length, 20 for both cases
      {"AB", 5},           // capitals alone add nothing
      {"ab", 15},
      {"abcde", 20},
      {"1", 15},
      {"a1", 27},          // 5 + 10 + 10 + 2
      {"!", 15},
      {"!?", 30},
      {"Abcdefg1!", 25 + 20 + 10 + 10 + 2 + 3 + 10},
      {"Abcd123!?", 105},  // the highest
      {"Пароль123!?", 105},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phrase);
    EXPECT_EQ(PasswordStrengthScore(Bytes(c.phrase)), c.score);
  }
}

// English is forced so that the error text can be matched. The output is emptied on a refused
// phrase and on an empty one. The error quotes the offending character, or shows a byte that is
// not UTF-8 as an escape.
TEST(CodePhrase, ReachesTheLibraryAsWindows1251Bytes) {
  ForcedUiLanguage english(UiLanguage::English);
  SecureString bytes = "left over";
  ASSERT_TRUE(CodePhraseBytes("Пароль1#", bytes));
  EXPECT_EQ(bytes.view(), "\xCF\xE0\xF0\xEE\xEB\xFC" "1#");
  ASSERT_TRUE(CodePhraseBytes("", bytes));
  EXPECT_TRUE(bytes.empty());

  struct Refused {
    const char* phrase;
    const char* named;
  } refused[] = {
      {"Pass\u00e91!", "\u00e9"},        // é: windows-1251 has no Latin accents
      {"Key\u20ac\u4e2d1!", "\u4e2d"},  // the euro sign it has, Chinese it lacks
      {"Pass\xff" "1!", "\\xFF"},       // not UTF-8 at all
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.phrase);
    bytes.assign("left over");
    PhraseBytesResult result = CodePhraseBytes(r.phrase, bytes);
    EXPECT_FALSE(result);
    EXPECT_TRUE(bytes.empty());
    EXPECT_NE(result.error.find(std::string("\"") + r.named + "\""), std::string::npos)
        << result.error;
    EXPECT_EQ(result.error.rfind("The code phrase contains the character", 0), 0u);
  }
}

}  // namespace
