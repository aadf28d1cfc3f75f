// Message boxes: the system's box with a text, a caption, an icon and a button set.
#pragma once

#include <string_view>

#include "platform/ui/win_types.h"

// Shows a box owned by `owner` (none: the program's active window); returns the button
// chosen. While the box is open it is the active window. An empty caption becomes the
// program's name.
int MessageBoxA(HWND owner, std::string_view text, std::string_view caption, UINT type);
// A box owned by the main window, captioned with the program's name.
int AfxMessageBox(std::string_view text, UINT type = MB_OK);
