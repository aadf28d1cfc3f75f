// Names that come from the key server, from files or from the user and become file or
// folder names: one path component, never a way out of the folder it is put in.
#pragma once

#include <string_view>

// The longest safe name, in characters.
inline constexpr int kMaxSafeNameLength = 64;

// Not empty, not "." or "..", no '/' or '\', no control characters, at most `maxLength`
// characters (UTF-8 counted as characters).
[[nodiscard]] bool IsSafeName(std::string_view name, int maxLength = kMaxSafeNameLength);

// Any byte below 0x20, or DEL: what a line of a text file or a value cannot hold.
[[nodiscard]] bool HasControlCharacters(std::string_view text);
