// Folders in the desktop: showing one in the file manager and choosing one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/win_types.h"

// Opens the folder in the desktop's file manager; when it is not a folder or nothing
// could show it, the user is told so in a box and the result is false.
[[nodiscard]] bool OpenFolderInShell(std::string_view folder);

// The folder browser with a title, opening on `initialFolder`; nullopt on cancel.
[[nodiscard]] std::optional<std::string> ShellBrowseForFolder(HWND owner, std::string_view title,
                                                              std::string_view initialFolder);
