/*
 * Counts the bytes of a phrase that fall into each character class, and builds the rule tests and
 * a strength score from those counts. Each function reads only its arguments and keeps no state.
 */
#include "app/helpers/password_rules.h"

#include <cstdint>

#include "platform/text/letter_classes.h"

namespace {

// Each char is cast to uint8_t so that bytes above 127, such as windows-1251 Cyrillic letters,
// reach the test as 128..255 rather than as negative values.
template <typename Test>
int CountBytes(std::string_view s, Test test) {
  int n = 0;
  for (char c : s)
    if (test(uint8_t(c))) ++n;
  return n;
}

}  // namespace

int CountUpper(std::string_view s) { return CountBytes(s, IsCp1251Upper); }
int CountLower(std::string_view s) { return CountBytes(s, IsCp1251Lower); }
int CountDigits(std::string_view s) { return CountBytes(s, IsCp1251Digit); }
int CountSpecial(std::string_view s, std::string_view set) {
  return CountBytes(s, [set](uint8_t b) { return set.find(char(b)) != std::string_view::npos; });
}

bool HasUpper(std::string_view s) { return CountUpper(s) > 0; }
bool HasLower(std::string_view s) { return CountLower(s) > 0; }
bool HasDigit(std::string_view s) { return CountDigits(s) > 0; }
bool HasSpecial(std::string_view s) { return CountSpecial(s, kPhraseSpecialCharacters) > 0; }
// s.size() counts bytes, which equals the character count only for single-byte text such as the
// windows-1251 bytes the rules judge.
bool IsLongEnough(std::string_view s) { return s.size() >= 8; }

// The most each class can add is 25 for length, 20 for letters, 20 for digits, 25 for specials and
// 15 in bonuses, 105 in all. For example, "12345678" scores 25+20 = 45, and "ABCDEFGH" scores only
// 25, since capitals without a small letter add nothing.
int PasswordStrengthScore(std::string_view s) {
  const int upper = CountUpper(s), lower = CountLower(s), digits = CountDigits(s),
            special = CountSpecial(s, kPhraseSpecialCharacters);
  int score = 0;
  if (s.size() >= 8) score += 25;
  else if (s.size() >= 5) score += 10;
  else if (!s.empty()) score += 5;

  if (lower > 0) score += upper > 0 ? 20 : 10;

  if (digits >= 3) score += 20;
  else if (digits > 0) score += 10;

  if (special > 1) score += 25;
  else if (special == 1) score += 10;

  if (digits > 0 && upper + lower > 0) {
    score += 2;
    if (special > 0) {
      score += 3;
      if (upper > 0 && lower > 0) score += 10;
    }
  }
  return score;
}
