// The keyboard on the real screen: arrows inside a radio group, one Tab stop per group,
// Tab from the page to the sheet's buttons left to right, Ctrl+Tab and Ctrl+Shift+Tab
// between the sheet's pages.
#pragma once

#include <string>
#include <vector>

class CPropertySheet;

// Plays the keys on the sheet's first page (the key generation page) and returns what
// did not behave.
std::vector<std::string> CheckSheetKeyboard(CPropertySheet& sheet);
