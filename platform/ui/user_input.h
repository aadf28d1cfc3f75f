// What the user does, as the backends report it and as tests play it: clicks, typing,
// choosing, keys and the close box. Each acts like the system's controls: it changes the
// control's state and notifies its parent. A disabled or hidden control takes nothing.
// What the user changed is not mirrored back to the widget that shows it already: only
// a correction (refused characters) or the program's own changes in the handlers go back.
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
// filter first. An arrow key on a radio button moves to the next button of its group
// and checks it. Returns the control that has the focus afterwards.
HWND UserKey(HWND focus, WPARAM virtualKey);
// Ctrl+Tab (+1) and Ctrl+Shift+Tab (-1) in a property sheet: the next or previous tab,
// wrapping; false when `inSheet` lies in no sheet or the sheet has a single tab.
bool UserNextPage(HWND inSheet, int step);
// The close box of a top-level window.
void UserClose(HWND window);
