// Names that come from the key server, from files or from the user and become file or
// folder names: one path component, never a way out of the folder it is put in.
#pragma once

#include <string_view>

// The longest safe name, in characters.
inline constexpr int kMaxSafeNameLength = 64;

// Not empty, not "." or "..", no '/' or '\', no control characters, at most
// kMaxSafeNameLength characters.
[[nodiscard]] bool IsSafeName(std::string_view name);
