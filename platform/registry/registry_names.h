// Checks on the names and texts that go into the registry file.
#pragma once

#include <string>
#include <string_view>

// An empty result means the name is fine; otherwise the reason.
[[nodiscard]] std::string CheckKeyName(std::string_view keyName);
[[nodiscard]] std::string CheckValueName(std::string_view valueName);
[[nodiscard]] std::string CheckStringData(std::string_view text);

// "HKEY_CURRENT_USER\" + key name.
[[nodiscard]] std::string CurrentUserKeyPath(std::string_view keyName);
