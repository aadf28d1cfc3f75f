// The control classes: thin handlers over a control window's state. Setting a selection,
// a check or a picture from code fires no notification; setting an edit's text does.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "platform/ui/window.h"

inline constexpr int CB_ERR = -1;
inline constexpr int LB_ERR = -1;

class CStatic : public CWnd {
 public:
  // Shows bitmap resource `bitmapId`; returns the one shown before.
  int SetBitmap(int bitmapId);
  int GetBitmap() const;
};

class CButton : public CWnd {
 public:
  void SetCheck(int check);
  int GetCheck() const;
  UINT GetButtonStyle() const { return GetStyle() & 0xF; }
};

class CEdit : public CWnd {
 public:
  // The most characters the user can type; 0 lifts the limit. Text set from code is
  // not cut, as with the system's edit.
  void SetLimitText(int limit);
  void LimitText(int limit) { SetLimitText(limit); }
  int GetLimitText() const;
};

class CComboBox : public CWnd {
 public:
  int AddString(std::string_view text);
  int InsertString(int index, std::string_view text);
  int DeleteString(int index);
  void ResetContent();
  int GetCount() const;
  int GetCurSel() const;
  int SetCurSel(int index);  // -1 clears the selection; CB_ERR for a bad index
  void GetLBText(int index, std::string& text) const;
  std::string GetLBText(int index) const;
  // The first entry after `startAfter` (wrapping; -1 searches from the top) that begins
  // with `prefix`, ignoring case; CB_ERR when none does or the prefix is empty.
  int FindString(int startAfter, std::string_view prefix) const;
  int FindStringExact(int startAfter, std::string_view text) const;
  // FindString, then selects the entry found; the selection stays when none is.
  int SelectString(int startAfter, std::string_view prefix);
};

class CListCtrl : public CWnd {
 public:
  int InsertColumn(int column, std::string_view heading, int format = LVCFMT_LEFT,
                   int width = -1);
  int GetColumnCount() const;
  // With ascending sort the row goes to its place by its first column's text.
  int InsertItem(int index, std::string_view text);
  BOOL SetItemText(int row, int column, std::string_view text);
  std::string GetItemText(int row, int column) const;
  int GetItemCount() const;
  BOOL DeleteAllItems();
};

class CDateTimeCtrl : public CWnd {
 public:
  BOOL SetTime(std::time_t time);
  std::time_t GetTime() const;
};

class CProgressCtrl : public CWnd {
 public:
  void SetRange(int low, int high);
  int SetPos(int position);
  int GetPos() const;
  int StepIt();
};

struct TCITEM {
  UINT mask = 0;
  UINT dwState = 0;
  UINT dwStateMask = 0;
  std::string text;     // TCIF_TEXT
  int cchTextMax = 0;   // reading: the capacity, terminator included
  int iImage = -1;
  LPARAM lParam = 0;
};

class CTabCtrl : public CWnd {
 public:
  int GetItemCount() const;
  BOOL GetItem(int index, TCITEM* item) const;
  BOOL SetItem(int index, const TCITEM& item);
  int InsertItem(int index, const TCITEM& item);
  BOOL DeleteItem(int index);
  int GetCurSel() const;
  int SetCurSel(int index);
};

// Case-insensitive prefix test for list searches (ASCII and Cyrillic letters).
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
int CompareNoCase(std::string_view a, std::string_view b);
