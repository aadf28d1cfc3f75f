// The application profile of the dialog framework: values under
// HKEY_CURRENT_USER\Software\<company>\<program file's base name>\<section>, integers as
// REG_DWORD and texts as REG_SZ. A missing or wrongly typed value reads as the default;
// every write says whether it reached the file, and why not.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/files.h"

// The company key; "Varnholt" until set.
void SetRegistryKey(std::string_view company);
// The application name, the base name of the program file; "trovax" until set.
void SetProfileAppName(std::string_view programBaseName);
// The full key path of a section, "HKEY_CURRENT_USER\Software\...".
[[nodiscard]] std::string ProfileSectionPath(std::string_view section);

// A DWORD value reads as its 32 bits taken as a signed int (0xFFFFFFFF gives -1).
[[nodiscard]] int GetProfileInt(std::string_view section, std::string_view entry, int defaultValue);
[[nodiscard]] std::string GetProfileString(std::string_view section, std::string_view entry,
                                           std::string_view defaultValue = {});
[[nodiscard]] FileResult WriteProfileInt(std::string_view section, std::string_view entry, int value);
[[nodiscard]] FileResult WriteProfileString(std::string_view section, std::string_view entry,
                                            std::string_view value);
