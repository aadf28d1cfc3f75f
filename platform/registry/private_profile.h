// INI files read the way the system's private-profile calls read them: sections and
// keys compared without regard to letter case, the first match wins, values trimmed of
// blanks and of one pair of enclosing quotes, lines starting with ';' ignored.
#pragma once

#include <string>
#include <string_view>

// The value, cut to `bufferSize` - 1 bytes; `defaultValue` when the file, the section
// or the key is missing.
[[nodiscard]] std::string GetPrivateProfileStringA(std::string_view section, std::string_view key,
                                                   std::string_view defaultValue, size_t bufferSize,
                                                   const std::string& path);

// The leading decimal number of the value (blanks and a sign allowed; text that is no
// number gives 0); `defaultValue` when the key is missing.
[[nodiscard]] int GetPrivateProfileIntA(std::string_view section, std::string_view key,
                                        int defaultValue, const std::string& path);
