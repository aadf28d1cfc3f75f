// The message a user gets when a help page or a folder cannot be shown.
#pragma once

#include <string_view>

// Text ids of the messages; each has one %s for the page or folder. Without xdg-open
// the user is told to install it; with it, that nothing could show the page or folder.
inline constexpr unsigned kHelpPageMissingText = 430;
inline constexpr unsigned kHelpPageNoOpenerText = 431;
inline constexpr unsigned kFolderMissingText = 432;
inline constexpr unsigned kFolderNoOpenerText = 433;
inline constexpr unsigned kHelpPageNoXdgOpenText = 460;
inline constexpr unsigned kFolderNoXdgOpenText = 461;

// Shows string-table entry `textId` with `name` in place of its %s, as a warning box
// over the active window.
void ReportCannotOpen(unsigned textId, std::string_view name);
