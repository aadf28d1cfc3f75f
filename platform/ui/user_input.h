// What the user does, as the backends report it and as tests play it: clicks, typing,
// choosing, keys and the close box. Each acts like the system's controls: it changes the
// control's state and notifies its parent. A disabled or hidden control takes nothing.
#pragma once

#include <ctime>
#include <string_view>

#include "platform/ui/win_types.h"

// Push buttons and notifying pictures notify; check boxes toggle; radio buttons become
// the checked one of their group.
bool UserClick(HWND control);
// Replaces an edit's text as typed: digits-only edits refuse other characters and a
// length limit cuts the rest.
bool UserType(HWND edit, std::string_view text);
bool UserSelect(HWND comboBox, int index);
bool UserPickTab(HWND tabControl, int index);
// A date picked in a date-time picker; its time of day stays.
bool UserPickDate(HWND picker, int year, int month, int day);
// A key pressed while `focus` has the focus; it goes through the program's message
// filter first.
void UserKey(HWND focus, WPARAM virtualKey);
// The close box of a top-level window.
void UserClose(HWND window);
