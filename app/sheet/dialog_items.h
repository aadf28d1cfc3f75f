// Small helpers for dialog controls and the sheet's buttons.
#pragma once

#include <string>
#include <string_view>

class CWnd;

// Shows or hides the control `id` of `parent` (SW_SHOW, SW_HIDE); a missing control is
// left alone.
void ShowDlgItem(CWnd* parent, int id, int showCommand);

// Sets the text of the control `id` of `parent`.
void SetDlgItemCaption(CWnd* parent, int id, std::string_view text);

// When the edit holds more than `maxLength` characters, cuts it to its first
// `maxLength` characters and warns once with `format` (a string-table text with one
// "%d") filled with the limit. Characters, not bytes, are counted.
void LimitFieldLength(CWnd* edit, int maxLength, const std::string& format);

// The sheet's action button gets `text` and is enabled; `page` becomes the current page
// number (what Help opens).
void SetSheetButton(const std::string& text, int page);
