#include "platform/ui/user_input.h"

#include <string>

#include "platform/ui/app.h"
#include "platform/ui/controls.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/radio_groups.h"
#include "platform/ui/window_tree.h"

namespace {

bool Reachable(HWND w) {
  if (!IsWindow(w)) return false;
  for (Window* x = w; x; x = x->parent) {
    if (!x->enabled || !x->visible) return false;
  }
  return true;
}

size_t CharCount(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string FirstChars(std::string_view s, size_t count) {
  size_t n = 0, i = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (n == count) break;
      ++n;
    }
  }
  return std::string(s.substr(0, i));
}

}  // namespace

bool UserClick(HWND c) {
  if (!Reachable(c)) return false;
  switch (c->kind) {
    case WindowKind::PushButton:
      NotifyParent(c, BN_CLICKED);
      return true;
    case WindowKind::CheckBox:
      static_cast<CButton*>(HandlerOf(c))->SetCheck(c->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
      NotifyParent(c, BN_CLICKED);
      return true;
    case WindowKind::RadioButton:
      for (Window* k : RadioGroupOf(c)) {
        static_cast<CButton*>(HandlerOf(k))->SetCheck(k == c ? BST_CHECKED : BST_UNCHECKED);
      }
      NotifyParent(c, BN_CLICKED);
      return true;
    case WindowKind::Picture:
    case WindowKind::Label:
      if (!(c->style & StyleNotify)) return false;
      NotifyParent(c, STN_CLICKED);
      return true;
    default:
      return false;
  }
}

bool UserType(HWND e, std::string_view text) {
  if (!Reachable(e) || e->kind != WindowKind::Edit || (e->style & StyleReadOnly)) return false;
  std::string accepted;
  for (char ch : text) {
    if ((e->style & StyleNumber) && (ch < '0' || ch > '9')) continue;
    accepted += ch;
  }
  if (e->limit > 0 && CharCount(accepted) > static_cast<size_t>(e->limit)) {
    accepted = FirstChars(accepted, static_cast<size_t>(e->limit));
  }
  // The widget shows what was typed; only refused characters send a correction back.
  SetControlText(e, accepted, accepted != text);
  return true;
}

bool UserSelect(HWND c, int index) {
  if (!Reachable(c) || c->kind != WindowKind::ComboBox) return false;
  if (index < 0 || index >= static_cast<int>(c->items.size())) return false;
  c->selection = index;  // the widget shows the choice already
  NotifyParent(c, CBN_SELCHANGE);
  return true;
}

bool UserPickTab(HWND t, int index) {
  if (!Reachable(t) || t->kind != WindowKind::Tab) return false;
  if (index < 0 || index >= static_cast<int>(t->tabs.size())) return false;
  SendMessageTo(t->parent, WM_SHEET_TAB_PICKED, static_cast<WPARAM>(index), 0);
  return true;
}

bool UserPickDate(HWND p, int year, int month, int day) {
  if (!Reachable(p) || p->kind != WindowKind::DateTime) return false;
  std::tm tm{};
  localtime_r(&p->time, &tm);
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_isdst = -1;
  // Not written back: the picker is still showing, or taking, what the user types.
  p->time = std::mktime(&tm);
  return true;
}

HWND UserKey(HWND focus, WPARAM key) {
  if (!IsWindow(focus)) return nullptr;
  MSG msg{focus, WM_KEYDOWN, key, 0};
  CWinApp* app = AfxGetApp();
  BOOL taken = app ? app->PreTranslateMessage(&msg) : FALSE;
  if (!app) {
    for (Window* w = focus; w && !taken; w = w->parent) taken = HandlerOf(w)->PreTranslateMessage(&msg);
  }
  if (taken || !IsWindow(focus)) return IsWindow(focus) ? focus : nullptr;
  if (msg.wParam == VK_F1) {
    Window* top = focus->TopLevel();
    if (!SendMessageTo(top, WM_COMMAND, MAKEWPARAM(ID_HELP, BN_CLICKED), 0) && app) {
      app->OnCmdMsg(ID_HELP);
    }
    return IsWindow(focus) ? focus : nullptr;
  }
  if (focus->kind == WindowKind::RadioButton && msg.wParam >= VK_LEFT && msg.wParam <= VK_DOWN) {
    // Arrows walk the group, and the button reached becomes the checked one.
    int step = msg.wParam == VK_LEFT || msg.wParam == VK_UP ? -1 : 1;
    Window* next = NextInRadioGroup(focus, step);
    if (next != focus) UserClick(next);
    return IsWindow(next) ? next : nullptr;
  }
  SendMessageTo(focus, WM_KEYDOWN, msg.wParam, 0);
  return IsWindow(focus) ? focus : nullptr;
}

bool UserNextPage(HWND inSheet, int step) {
  if (!IsWindow(inSheet)) return false;
  Window* top = inSheet->TopLevel();
  if (!top->isSheet) return false;
  Window* tab = top->Child(AFX_IDC_TAB_CONTROL);
  if (!tab) return false;
  int n = static_cast<int>(tab->tabs.size());
  if (n < 2) return false;
  int from = tab->selection < 0 ? 0 : tab->selection;
  return UserPickTab(tab, ((from + step) % n + n) % n);
}

void UserClose(HWND window) {
  if (!IsWindow(window)) return;
  SendMessageTo(window->TopLevel(), WM_CLOSE, 0, 0);
}
