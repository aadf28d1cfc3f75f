// Windows-1251, the code page in which the code phrase reaches the key library (so key
// files stay interchangeable with the Windows program), and its conversion from and to
// UTF-8, the code page of the rest of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/secure_buffer.h"

// The character of one windows-1251 byte; none for 0x98, which the code page leaves
// undefined.
[[nodiscard]] std::optional<char32_t> Cp1251ToUnicode(uint8_t byte);
// The windows-1251 byte of a character; none when the code page lacks it.
[[nodiscard]] std::optional<uint8_t> UnicodeToCp1251(char32_t character);

// The outcome of a conversion. On failure `offset` is the byte offset of the offending
// input, and for a character the target lacks, `character` holds it as UTF-8 text (for
// the message the program shows: "the code phrase contains the character ...").
struct TextConversion {
  enum class Problem { None, InvalidUtf8, Unmapped };
  Problem problem = Problem::None;
  size_t offset = 0;
  std::string character;
  std::string message;

  bool ok() const { return problem == Problem::None; }
  explicit operator bool() const { return ok(); }
};

// UTF-8 to windows-1251. Refuses malformed UTF-8 and any character windows-1251 lacks;
// `out` is emptied on failure.
[[nodiscard]] TextConversion Utf8ToCp1251(std::string_view utf8, std::string& out);
[[nodiscard]] TextConversion Utf8ToCp1251(std::string_view utf8, SecureString& out);
// Windows-1251 to UTF-8. Refuses only the undefined byte 0x98.
[[nodiscard]] TextConversion Cp1251ToUtf8(std::string_view cp1251, std::string& out);
[[nodiscard]] TextConversion Cp1251ToUtf8(std::string_view cp1251, SecureString& out);

