// Values from the key server or from files that become file, folder or registry names
// (the user identifier, the AP code) must name one entry in one folder.
#pragma once

#include <cstddef>
#include <string_view>

inline constexpr size_t kMaxCodeLength = 64;

// Any byte below 0x20 or DEL.
[[nodiscard]] bool HasControlCharacters(std::string_view text);

// Not empty, at most `maxLength` characters (UTF-8 counted as characters), no '/' or
// '\', not "." or "..", no control characters.
[[nodiscard]] bool IsSafeFileName(std::string_view name, size_t maxLength);
