// Small helpers for dialog controls and the sheet's buttons.
#pragma once

#include <string>

// The sheet's action button gets `text` and is enabled; `page` becomes the current page
// number (what Help opens).
void SetSheetButton(const std::string& text, int page);
