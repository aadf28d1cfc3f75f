#include "platform/ui/controls.h"

#include <algorithm>

namespace {

// Decodes one UTF-8 character; a stray byte stands for itself.
char32_t NextChar(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c >= 0xC0 && c < 0xE0 && i + 1 < s.size()) {
    char32_t v = ((c & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
    i += 2;
    return v;
  }
  if (c >= 0xE0 && c < 0xF0 && i + 2 < s.size()) {
    char32_t v = ((c & 0x0F) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
                 (static_cast<unsigned char>(s[i + 2]) & 0x3F);
    i += 3;
    return v;
  }
  ++i;
  return c;
}

char32_t Fold(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;  // А..Я
  if (c >= 0x400 && c <= 0x40F) return c + 80;  // Ѐ..Џ, Ё among them
  return c;
}

}  // namespace

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  size_t i = 0, j = 0;
  while (j < prefix.size()) {
    if (i >= text.size()) return false;
    if (Fold(NextChar(text, i)) != Fold(NextChar(prefix, j))) return false;
  }
  return true;
}

int CompareNoCase(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t x = Fold(NextChar(a, i)), y = Fold(NextChar(b, j));
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

// --- CStatic, CButton, CEdit -----------------------------------------------------------

int CStatic::SetBitmap(int bitmapId) {
  if (!m_hWnd) return 0;
  int old = m_hWnd->bitmap;
  m_hWnd->bitmap = bitmapId;
  m_hWnd->Changed(Change::Bitmap);
  return old;
}

int CStatic::GetBitmap() const { return m_hWnd ? m_hWnd->bitmap : 0; }

void CButton::SetCheck(int check) {
  if (!m_hWnd || m_hWnd->check == check) return;
  m_hWnd->check = check;
  m_hWnd->Changed(Change::Check);
}

int CButton::GetCheck() const { return m_hWnd ? m_hWnd->check : 0; }

void CEdit::SetLimitText(int limit) {
  if (m_hWnd) m_hWnd->limit = limit < 0 ? 0 : limit;
}

int CEdit::GetLimitText() const { return m_hWnd ? m_hWnd->limit : 0; }

// --- CComboBox -------------------------------------------------------------------------

int CComboBox::AddString(std::string_view text) {
  if (!m_hWnd) return CB_ERR;
  auto& items = m_hWnd->items;
  int index = static_cast<int>(items.size());
  if (m_hWnd->style & StyleSort) {
    auto it = std::upper_bound(items.begin(), items.end(), text, [](std::string_view a, const std::string& b) {
      return CompareNoCase(a, b) < 0;
    });
    index = static_cast<int>(it - items.begin());
  }
  return InsertString(index, text);
}

int CComboBox::InsertString(int index, std::string_view text) {
  if (!m_hWnd) return CB_ERR;
  auto& items = m_hWnd->items;
  if (index < 0 || index > static_cast<int>(items.size())) index = static_cast<int>(items.size());
  items.insert(items.begin() + index, std::string(text));
  if (m_hWnd->selection >= index) ++m_hWnd->selection;
  m_hWnd->Changed(Change::Items);
  return index;
}

int CComboBox::DeleteString(int index) {
  if (!m_hWnd || index < 0 || index >= GetCount()) return CB_ERR;
  m_hWnd->items.erase(m_hWnd->items.begin() + index);
  if (m_hWnd->selection == index) m_hWnd->selection = -1;
  else if (m_hWnd->selection > index) --m_hWnd->selection;
  m_hWnd->Changed(Change::Items);
  return GetCount();
}

void CComboBox::ResetContent() {
  if (!m_hWnd) return;
  m_hWnd->items.clear();
  m_hWnd->selection = -1;
  m_hWnd->Changed(Change::Items);
}

int CComboBox::GetCount() const { return m_hWnd ? static_cast<int>(m_hWnd->items.size()) : 0; }

int CComboBox::GetCurSel() const { return m_hWnd ? m_hWnd->selection : CB_ERR; }

int CComboBox::SetCurSel(int index) {
  if (!m_hWnd) return CB_ERR;
  if (index < -1 || index >= GetCount()) {
    // The system clears the selection and reports an error for a bad index.
    m_hWnd->selection = -1;
    m_hWnd->Changed(Change::Selection);
    return CB_ERR;
  }
  m_hWnd->selection = index;
  m_hWnd->Changed(Change::Selection);
  return index;
}

void CComboBox::GetLBText(int index, std::string& text) const { text = GetLBText(index); }

std::string CComboBox::GetLBText(int index) const {
  if (!m_hWnd || index < 0 || index >= GetCount()) return {};
  return m_hWnd->items[index];
}

int CComboBox::FindString(int startAfter, std::string_view prefix) const {
  int n = GetCount();
  if (prefix.empty() || n == 0) return CB_ERR;
  int first = startAfter < 0 || startAfter >= n ? 0 : startAfter + 1;
  for (int k = 0; k < n; ++k) {
    int i = (first + k) % n;
    if (StartsWithNoCase(m_hWnd->items[i], prefix)) return i;
  }
  return CB_ERR;
}

int CComboBox::FindStringExact(int startAfter, std::string_view text) const {
  int n = GetCount();
  if (n == 0) return CB_ERR;
  int first = startAfter < 0 || startAfter >= n ? 0 : startAfter + 1;
  for (int k = 0; k < n; ++k) {
    int i = (first + k) % n;
    if (CompareNoCase(m_hWnd->items[i], text) == 0) return i;
  }
  return CB_ERR;
}

int CComboBox::SelectString(int startAfter, std::string_view prefix) {
  int found = FindString(startAfter, prefix);
  if (found != CB_ERR) SetCurSel(found);
  return found;
}

// --- CListCtrl -------------------------------------------------------------------------

int CListCtrl::InsertColumn(int column, std::string_view heading, int format, int width) {
  if (!m_hWnd) return -1;
  auto& cols = m_hWnd->columns;
  if (column < 0 || column > static_cast<int>(cols.size())) column = static_cast<int>(cols.size());
  cols.insert(cols.begin() + column, ListColumn{std::string(heading), width, format});
  for (auto& row : m_hWnd->rows) {
    if (static_cast<int>(row.size()) >= column) row.insert(row.begin() + column, std::string());
  }
  m_hWnd->Changed(Change::Rows);
  return column;
}

int CListCtrl::GetColumnCount() const {
  return m_hWnd ? static_cast<int>(m_hWnd->columns.size()) : 0;
}

int CListCtrl::InsertItem(int index, std::string_view text) {
  if (!m_hWnd) return -1;
  auto& rows = m_hWnd->rows;
  if (m_hWnd->style & StyleSort) {
    auto it = std::upper_bound(rows.begin(), rows.end(), text,
                               [](std::string_view a, const std::vector<std::string>& row) {
                                 return CompareNoCase(a, row.empty() ? "" : row[0]) < 0;
                               });
    index = static_cast<int>(it - rows.begin());
  } else if (index < 0 || index > static_cast<int>(rows.size())) {
    index = static_cast<int>(rows.size());
  }
  std::vector<std::string> row(std::max<size_t>(m_hWnd->columns.size(), 1));
  row[0] = std::string(text);
  rows.insert(rows.begin() + index, std::move(row));
  m_hWnd->Changed(Change::Rows);
  return index;
}

BOOL CListCtrl::SetItemText(int row, int column, std::string_view text) {
  if (!m_hWnd || row < 0 || row >= GetItemCount() || column < 0) return FALSE;
  auto& r = m_hWnd->rows[row];
  if (column >= static_cast<int>(r.size())) r.resize(column + 1);
  r[column] = std::string(text);
  m_hWnd->Changed(Change::Rows);
  return TRUE;
}

std::string CListCtrl::GetItemText(int row, int column) const {
  if (!m_hWnd || row < 0 || row >= GetItemCount() || column < 0) return {};
  const auto& r = m_hWnd->rows[row];
  return column < static_cast<int>(r.size()) ? r[column] : std::string();
}

int CListCtrl::GetItemCount() const { return m_hWnd ? static_cast<int>(m_hWnd->rows.size()) : 0; }

BOOL CListCtrl::DeleteAllItems() {
  if (!m_hWnd) return FALSE;
  m_hWnd->rows.clear();
  m_hWnd->Changed(Change::Rows);
  return TRUE;
}

// --- CDateTimeCtrl, CProgressCtrl ----------------------------------------------------

BOOL CDateTimeCtrl::SetTime(std::time_t time) {
  if (!m_hWnd) return FALSE;
  m_hWnd->time = time;
  m_hWnd->Changed(Change::Time);
  return TRUE;
}

std::time_t CDateTimeCtrl::GetTime() const { return m_hWnd ? m_hWnd->time : 0; }

void CProgressCtrl::SetRange(int low, int high) {
  if (!m_hWnd) return;
  m_hWnd->rangeLow = low;
  m_hWnd->rangeHigh = high;
  m_hWnd->position = std::clamp(m_hWnd->position, low, std::max(low, high));
  m_hWnd->Changed(Change::Progress);
}

int CProgressCtrl::SetPos(int position) {
  if (!m_hWnd) return 0;
  int old = m_hWnd->position;
  m_hWnd->position = std::clamp(position, m_hWnd->rangeLow, std::max(m_hWnd->rangeLow, m_hWnd->rangeHigh));
  m_hWnd->Changed(Change::Progress);
  return old;
}

int CProgressCtrl::GetPos() const { return m_hWnd ? m_hWnd->position : 0; }

int CProgressCtrl::StepIt() {
  if (!m_hWnd) return 0;
  int old = m_hWnd->position;
  int next = old + 10;
  // The system's bar wraps to its low end when a step passes the high end.
  if (next > m_hWnd->rangeHigh) next = m_hWnd->rangeLow + (next - m_hWnd->rangeHigh);
  m_hWnd->position = next;
  m_hWnd->Changed(Change::Progress);
  return old;
}

// --- CTabCtrl --------------------------------------------------------------------------

int CTabCtrl::GetItemCount() const { return m_hWnd ? static_cast<int>(m_hWnd->tabs.size()) : 0; }

BOOL CTabCtrl::GetItem(int index, TCITEM* item) const {
  if (!m_hWnd || !item || index < 0 || index >= GetItemCount()) return FALSE;
  const TabItem& t = m_hWnd->tabs[index];
  if (item->mask & TCIF_TEXT) {
    size_t room = item->cchTextMax > 0 ? static_cast<size_t>(item->cchTextMax - 1) : 0;
    item->text = t.text.substr(0, room);
  }
  if (item->mask & TCIF_IMAGE) item->iImage = t.image;
  if (item->mask & TCIF_PARAM) item->lParam = t.param;
  if (item->mask & TCIF_STATE) item->dwState = t.state & item->dwStateMask;
  return TRUE;
}

BOOL CTabCtrl::SetItem(int index, const TCITEM& item) {
  if (!m_hWnd || index < 0 || index >= GetItemCount()) return FALSE;
  TabItem& t = m_hWnd->tabs[index];
  if (item.mask & TCIF_TEXT) t.text = item.text;
  if (item.mask & TCIF_IMAGE) t.image = item.iImage;
  if (item.mask & TCIF_PARAM) t.param = item.lParam;
  if (item.mask & TCIF_STATE) t.state = (t.state & ~item.dwStateMask) | (item.dwState & item.dwStateMask);
  m_hWnd->Changed(Change::Tabs);
  return TRUE;
}

int CTabCtrl::InsertItem(int index, const TCITEM& item) {
  if (!m_hWnd || index < 0) return -1;
  auto& tabs = m_hWnd->tabs;
  if (index > static_cast<int>(tabs.size())) index = static_cast<int>(tabs.size());
  TabItem t;
  if (item.mask & TCIF_TEXT) t.text = item.text;
  if (item.mask & TCIF_IMAGE) t.image = item.iImage;
  if (item.mask & TCIF_PARAM) t.param = item.lParam;
  if (item.mask & TCIF_STATE) t.state = item.dwState;
  tabs.insert(tabs.begin() + index, std::move(t));
  if (m_hWnd->selection >= index) ++m_hWnd->selection;
  m_hWnd->Changed(Change::Tabs);
  return index;
}

BOOL CTabCtrl::DeleteItem(int index) {
  if (!m_hWnd || index < 0 || index >= GetItemCount()) return FALSE;
  m_hWnd->tabs.erase(m_hWnd->tabs.begin() + index);
  if (m_hWnd->selection == index) m_hWnd->selection = -1;
  else if (m_hWnd->selection > index) --m_hWnd->selection;
  m_hWnd->Changed(Change::Tabs);
  return TRUE;
}

int CTabCtrl::GetCurSel() const { return m_hWnd ? m_hWnd->selection : -1; }

int CTabCtrl::SetCurSel(int index) {
  if (!m_hWnd || index < -1 || index >= GetItemCount()) return -1;
  int old = m_hWnd->selection;
  m_hWnd->selection = index;
  m_hWnd->Changed(Change::Selection);
  return old;
}
