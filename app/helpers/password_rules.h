// The rules a new code phrase (or PKCS#12 password) must meet, judged on its
// windows-1251 bytes (CodePhraseBytes): at least 8 characters, a capital, a small
// letter, a digit and a special character. Cyrillic letters count as letters.
#pragma once

#include <string_view>

[[nodiscard]] int CountUpper(std::string_view s);
[[nodiscard]] int CountLower(std::string_view s);
[[nodiscard]] int CountDigits(std::string_view s);  // "0" to "9" only
[[nodiscard]] int CountSpecial(std::string_view s, std::string_view set);

[[nodiscard]] bool HasUpper(std::string_view s);
[[nodiscard]] bool HasLower(std::string_view s);
[[nodiscard]] bool HasDigit(std::string_view s);
[[nodiscard]] bool HasSpecial(std::string_view s);  // one of kPhraseSpecialCharacters
[[nodiscard]] bool IsLongEnough(std::string_view s);

// A strength score from 0 to 105 of length, letter cases, digits and special
// characters.
[[nodiscard]] int PasswordStrengthScore(std::string_view s);
