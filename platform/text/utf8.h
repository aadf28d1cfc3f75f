// UTF-8 decoding and encoding, and UTF-16 for the few places that store it (registry
// export files write some strings as UTF-16 bytes).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// One decoded character; length 0 marks a malformed, overlong, surrogate or
// out-of-range sequence at that position.
struct Utf8Char {
  char32_t character = 0;
  size_t length = 0;
};

[[nodiscard]] Utf8Char DecodeUtf8At(std::string_view text, size_t pos);
[[nodiscard]] bool IsValidUtf8(std::string_view text);
// Appends the UTF-8 form of a character (no checks beyond the range).
void AppendUtf8(std::string& out, char32_t character);

// False, with `out` emptied, for malformed input.
[[nodiscard]] bool Utf8ToUtf16(std::string_view utf8, std::u16string& out);
[[nodiscard]] bool Utf16ToUtf8(std::u16string_view utf16, std::string& out);
