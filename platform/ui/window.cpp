#include "platform/ui/window.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <unordered_set>

#include "platform/ui/backend.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/window_tree.h"

namespace {

std::unordered_set<const Window*>& LiveWindows() {
  static std::unordered_set<const Window*> live;
  return live;
}

WindowKind KindOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::Label: return WindowKind::Label;
    case ControlKind::GroupBox: return WindowKind::GroupBox;
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: return WindowKind::PushButton;
    case ControlKind::CheckBox: return WindowKind::CheckBox;
    case ControlKind::RadioButton: return WindowKind::RadioButton;
    case ControlKind::Edit: return WindowKind::Edit;
    case ControlKind::ComboBox: return WindowKind::ComboBox;
    case ControlKind::ListView: return WindowKind::ListView;
    case ControlKind::DateTime: return WindowKind::DateTime;
    case ControlKind::Progress: return WindowKind::Progress;
    case ControlKind::Picture: return WindowKind::Picture;
  }
  return WindowKind::Label;
}

uint32_t ButtonStyleOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::DefPushButton: return BS_DEFPUSHBUTTON;
    case ControlKind::CheckBox: return BS_AUTOCHECKBOX;
    case ControlKind::RadioButton: return BS_AUTORADIOBUTTON;
    case ControlKind::GroupBox: return BS_GROUPBOX;
    default: return BS_PUSHBUTTON;
  }
}

std::unique_ptr<CWnd> MakeStandIn(WindowKind kind) {
  switch (kind) {
    case WindowKind::Edit: return std::make_unique<CEdit>();
    case WindowKind::PushButton:
    case WindowKind::CheckBox:
    case WindowKind::RadioButton:
    case WindowKind::GroupBox: return std::make_unique<CButton>();
    case WindowKind::Label:
    case WindowKind::Picture: return std::make_unique<CStatic>();
    case WindowKind::ComboBox: return std::make_unique<CComboBox>();
    case WindowKind::ListView: return std::make_unique<CListCtrl>();
    case WindowKind::DateTime: return std::make_unique<CDateTimeCtrl>();
    case WindowKind::Progress: return std::make_unique<CProgressCtrl>();
    case WindowKind::Tab: return std::make_unique<CTabCtrl>();
    case WindowKind::Dialog: break;
  }
  return std::make_unique<CWnd>();
}

}  // namespace

Window::Window(WindowKind k, int i, Window* p) : kind(k), id(i), parent(p) {
  LiveWindows().insert(this);
}

Window::~Window() {
  // What a password edit held goes with it.
  if (kind == WindowKind::Edit && (style & StylePassword) && !text.empty()) {
    OPENSSL_cleanse(text.data(), text.size());
  }
  children.clear();
  ForgetWindowMessages(this);
  LiveWindows().erase(this);
  if (handler && handler->m_hWnd == this) handler->m_hWnd = nullptr;
  if (wrapper) wrapper->m_hWnd = nullptr;
}

Window* Window::Child(int childId) const {
  for (const auto& c : children) {
    if (c->id == childId) return c.get();
  }
  return nullptr;
}

Window* Window::TopLevel() {
  Window* w = this;
  while (w->parent) w = w->parent;
  return w;
}

void Window::Changed(Change what) { GetUiBackend().Changed(this, what); }

bool IsWindow(HWND window) { return window && LiveWindows().count(window) != 0; }

CRect DialogUnitsToPixels(int x, int y, int cx, int cy) {
  CSize base = GetUiBackend().DialogBaseUnits();
  auto h = [&](int v) { return (v * base.cx + 2) / 4; };
  auto v = [&](int u) { return (u * base.cy + 4) / 8; };
  return CRect{h(x), v(y), h(x + cx), v(y + cy)};
}

std::unique_ptr<Window> BuildFromTemplate(const DialogTemplate& dialog, Window* parent) {
  auto w = std::make_unique<Window>(WindowKind::Dialog, dialog.id, parent);
  w->templateId = dialog.id;
  w->text = dialog.caption;
  w->fontFace = dialog.fontFace;
  w->fontSize = dialog.fontSize;
  w->rect = DialogUnitsToPixels(0, 0, dialog.cx, dialog.cy);
  w->visible = false;
  for (const TemplateItem& item : dialog.items) {
    auto c = std::make_unique<Window>(KindOf(item.kind), item.id, w.get());
    c->style = item.style & ~0xFu;
    if (c->kind == WindowKind::PushButton || c->kind == WindowKind::CheckBox ||
        c->kind == WindowKind::RadioButton || c->kind == WindowKind::GroupBox) {
      c->style |= ButtonStyleOf(item.kind);
    } else {
      c->style |= item.style & 0xFu;
    }
    c->text = item.kind == ControlKind::ComboBox ? std::string() : item.text;
    c->rect = DialogUnitsToPixels(item.x, item.y, item.cx, item.cy);
    c->visible = (item.style & StyleHidden) == 0;
    c->enabled = (item.style & StyleDisabled) == 0;
    c->bitmap = item.bitmap;
    if (c->kind == WindowKind::DateTime) c->time = std::time(nullptr);
    w->children.push_back(std::move(c));
  }
  return w;
}

CWnd* HandlerOf(HWND window) {
  if (!IsWindow(window)) return nullptr;
  if (window->handler) return window->handler;
  if (!window->wrapper) {
    window->wrapper = MakeStandIn(window->kind);
    window->wrapper->m_hWnd = window;
  }
  return window->wrapper.get();
}

LRESULT SendMessageTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* h = HandlerOf(window);
  return h ? h->WindowProc(message, wParam, lParam) : 0;
}

// --- message maps ------------------------------------------------------------------

void MessageMap::Command(unsigned code, int id, CommandHandler handler) {
  commands_.push_back(CommandEntry{code, id, id, std::move(handler)});
}

void MessageMap::CommandRange(unsigned code, int firstId, int lastId, CommandHandler handler) {
  commands_.push_back(CommandEntry{code, firstId, lastId, std::move(handler)});
}

void MessageMap::Message(UINT message, MessageHandler handler) {
  messages_.push_back(MessageEntry{message, std::move(handler)});
}

bool MessageMap::DispatchCommand(unsigned code, int id) const {
  for (const CommandEntry& e : commands_) {
    if (e.code == code && id >= e.firstId && id <= e.lastId) {
      e.handler();
      return true;
    }
  }
  return false;
}

bool MessageMap::DispatchMessage(UINT message, WPARAM wParam, LPARAM lParam,
                                 LRESULT& result) const {
  for (const MessageEntry& e : messages_) {
    if (e.message == message) {
      result = e.handler(wParam, lParam);
      return true;
    }
  }
  return false;
}

// --- CWnd ----------------------------------------------------------------------------

CWnd::~CWnd() {
  if (m_hWnd && IsWindow(m_hWnd) && m_hWnd->handler == this) m_hWnd->handler = nullptr;
}

void CWnd::Attach(HWND window) {
  m_hWnd = window;
  if (window) window->handler = this;
}

HWND CWnd::Detach() {
  HWND w = m_hWnd;
  if (w && IsWindow(w) && w->handler == this) w->handler = nullptr;
  m_hWnd = nullptr;
  return w;
}

int CWnd::GetDlgCtrlID() const { return m_hWnd ? m_hWnd->id : 0; }

CWnd* CWnd::GetParent() const { return m_hWnd ? HandlerOf(m_hWnd->parent) : nullptr; }

CWnd* CWnd::GetDlgItem(int id) const {
  return m_hWnd ? HandlerOf(m_hWnd->Child(id)) : nullptr;
}

uint32_t CWnd::GetStyle() const { return m_hWnd ? m_hWnd->style : 0; }

long CWnd::GetWindowLong(int index) const {
  return index == GWL_STYLE ? static_cast<long>(GetStyle()) : 0;
}

void SetControlText(Window* w, std::string_view text, bool mirror) {
  if (!w || w->kind == WindowKind::ComboBox) return;  // a drop-down list shows its selection
  if (w->kind == WindowKind::Edit && (w->style & StylePassword) && !w->text.empty()) {
    OPENSSL_cleanse(w->text.data(), w->text.size());
  }
  w->text = std::string(text);
  if (mirror) w->Changed(Change::Text);
  if (w->kind == WindowKind::Edit) NotifyParent(w, EN_UPDATE), NotifyParent(w, EN_CHANGE);
}

void CWnd::SetWindowText(std::string_view text) { SetControlText(m_hWnd, text, true); }

std::string CWnd::GetWindowText() const {
  if (!m_hWnd) return {};
  const Window* w = m_hWnd;
  if (w->kind == WindowKind::ComboBox) {
    return w->selection >= 0 && w->selection < static_cast<int>(w->items.size())
               ? w->items[w->selection]
               : std::string();
  }
  return w->text;
}

int CWnd::GetWindowTextLength() const { return static_cast<int>(GetWindowText().size()); }

void CWnd::SetDlgItemText(int id, std::string_view text) {
  if (CWnd* c = GetDlgItem(id)) c->SetWindowText(text);
}

std::string CWnd::GetDlgItemText(int id) const {
  CWnd* c = GetDlgItem(id);
  return c ? c->GetWindowText() : std::string();
}

BOOL CWnd::ShowWindow(int command) {
  if (!m_hWnd) return FALSE;
  BOOL was = m_hWnd->visible ? TRUE : FALSE;
  bool show = command != SW_HIDE;
  if (m_hWnd->visible != show) {
    m_hWnd->visible = show;
    m_hWnd->Changed(Change::Visible);
  }
  return was;
}

BOOL CWnd::IsWindowVisible() const {
  for (const Window* w = m_hWnd; w; w = w->parent) {
    if (!w->visible) return FALSE;
  }
  return m_hWnd ? TRUE : FALSE;
}

BOOL CWnd::EnableWindow(BOOL enable) {
  if (!m_hWnd) return FALSE;
  BOOL wasDisabled = m_hWnd->enabled ? FALSE : TRUE;
  if (m_hWnd->enabled != (enable != FALSE)) {
    m_hWnd->enabled = enable != FALSE;
    m_hWnd->Changed(Change::Enabled);
  }
  return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const { return m_hWnd && m_hWnd->enabled ? TRUE : FALSE; }

void CWnd::GetWindowRect(CRect* rect) const {
  if (rect && m_hWnd) *rect = m_hWnd->rect;
}

void CWnd::GetClientRect(CRect* rect) const {
  if (rect && m_hWnd) *rect = CRect{0, 0, m_hWnd->rect.Width(), m_hWnd->rect.Height()};
}

void CWnd::MoveWindow(const CRect& rect, BOOL) {
  if (!m_hWnd) return;
  m_hWnd->rect = rect;
  m_hWnd->Changed(Change::Rect);
}

void CWnd::CheckDlgButton(int id, UINT check) {
  if (CWnd* c = GetDlgItem(id)) static_cast<CButton*>(c)->SetCheck(static_cast<int>(check));
}

UINT CWnd::IsDlgButtonChecked(int id) const {
  CWnd* c = GetDlgItem(id);
  return c && c->m_hWnd ? static_cast<UINT>(c->m_hWnd->check) : 0;
}

void CWnd::CheckRadioButton(int firstId, int lastId, int checkId) {
  if (!m_hWnd) return;
  for (auto& c : m_hWnd->children) {
    if (c->id >= firstId && c->id <= lastId) {
      int want = c->id == checkId ? BST_CHECKED : BST_UNCHECKED;
      if (c->check != want) {
        c->check = want;
        c->Changed(Change::Check);
      }
    }
  }
}

int CWnd::GetCheckedRadioButton(int firstId, int lastId) const {
  if (!m_hWnd) return 0;
  for (auto& c : m_hWnd->children) {
    if (c->id >= firstId && c->id <= lastId && c->check == BST_CHECKED) return c->id;
  }
  return 0;
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return PostMessageTo(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessageTo(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::RedrawWindow(UINT flags) {
  if (!m_hWnd) return FALSE;
  if (flags & RDW_UPDATENOW) {
    ResolveControlColors(m_hWnd);
    ++m_hWnd->repaints;
    m_hWnd->Changed(Change::Colors);
  } else if (flags & RDW_INVALIDATE) {
    m_hWnd->Changed(Change::Repaint);
  }
  return TRUE;
}

void CWnd::Invalidate(BOOL) {
  if (m_hWnd) m_hWnd->Changed(Change::Repaint);
}

void CWnd::UpdateWindow() {
  if (!m_hWnd) return;
  ResolveControlColors(m_hWnd);
  m_hWnd->Changed(Change::Colors);
}

void CWnd::SetIcon(int iconId, BOOL) {
  if (!m_hWnd) return;
  m_hWnd->icon = iconId;
  m_hWnd->Changed(Change::Icon);
}

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  DestroyWindowTree(m_hWnd);
  return TRUE;
}

uintptr_t CWnd::SetTimer(uintptr_t id, UINT elapse) {
  if (!m_hWnd) return 0;
  SetWindowTimer(m_hWnd, id, elapse);
  return id;
}

BOOL CWnd::KillTimer(uintptr_t id) { return KillWindowTimer(m_hWnd, id) ? TRUE : FALSE; }

int CWnd::MessageBox(std::string_view text, std::string_view caption, UINT type) {
  return MessageBoxA(m_hWnd, text, caption, type);
}

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate != FALSE);
  try {
    DoDataExchange(&dx);
  } catch (const DataExchangeFailure&) {
    return FALSE;
  }
  return TRUE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (message != WM_COMMAND && map_.DispatchMessage(message, wParam, lParam, result)) {
    return result;
  }
  switch (message) {
    case WM_COMMAND:
      if (OnCommand(wParam, lParam)) return TRUE;
      return DefaultCommand(wParam, lParam);
    case WM_INITDIALOG: return OnInitDialog();
    case WM_DESTROY: OnDestroy(); return 0;
    case WM_PAINT: OnPaint(); return 0;
    case WM_CLOSE: OnClose(); return 0;
    case WM_TIMER: OnTimer(static_cast<uintptr_t>(wParam)); return 0;
    case WM_DEVICECHANGE: return OnDeviceChange(static_cast<UINT>(wParam), static_cast<uintptr_t>(lParam));
    case WM_CTLCOLOR: {
      auto* request = reinterpret_cast<CtlColorRequest*>(wParam);
      return reinterpret_cast<LRESULT>(
          OnCtlColor(request->dc, HandlerOf(reinterpret_cast<HWND>(lParam)), request->kind));
    }
    case WM_GETDLGCODE: {
      if (!m_hWnd) return 0;
      switch (m_hWnd->kind) {
        case WindowKind::PushButton:
          return (m_hWnd->style & 0xF) == BS_DEFPUSHBUTTON ? DLGC_BUTTON | DLGC_DEFPUSHBUTTON
                                                            : DLGC_BUTTON | 0x20;
        case WindowKind::CheckBox: return DLGC_BUTTON;
        case WindowKind::RadioButton: return DLGC_BUTTON | 0x40;
        default: return 0;
      }
    }
    default: return 0;
  }
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
  return map_.DispatchCommand(HIWORD(wParam), static_cast<int>(LOWORD(wParam))) ? TRUE : FALSE;
}

void CWnd::OnClose() {}

HBRUSH CWnd::OnCtlColor(CDC* dc, CWnd* control, UINT kind) {
  return control ? control->CtlColor(dc, kind) : nullptr;
}
