// The letter classes of windows-1251 bytes that the code-phrase rules count: capitals
// and small letters of the Latin and Cyrillic alphabets the code page holds (the
// system's letter tests for the ANSI code page), the digits "0" to "9" only, and the
// fixed set of special characters.
#pragma once

#include <cstdint>
#include <string_view>

// The 29 special characters of the phrase rules, in the order the rules list them.
inline constexpr std::string_view kPhraseSpecialCharacters =
    "!@#$%^&*?()_~`-+:;.=\"'\\/[]{|}";

[[nodiscard]] bool IsCp1251Upper(uint8_t byte);
[[nodiscard]] bool IsCp1251Lower(uint8_t byte);
[[nodiscard]] bool IsCp1251Alpha(uint8_t byte);  // upper or lower
[[nodiscard]] bool IsCp1251Digit(uint8_t byte);
[[nodiscard]] bool IsPhraseSpecial(uint8_t byte);
