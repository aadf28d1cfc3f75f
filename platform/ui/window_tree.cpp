#include "platform/ui/window_tree.h"

#include <algorithm>
#include <vector>

#include "platform/ui/backend.h"

namespace {

std::vector<std::unique_ptr<Window>>& TopLevels() {
  static std::vector<std::unique_ptr<Window>> windows;
  return windows;
}

std::vector<HWND>& ModalStack() {
  static std::vector<HWND> stack;
  return stack;
}

struct PaintTarget {
  HWND window = nullptr;
  PaintSink* sink = nullptr;
};

PaintTarget& CurrentPaint() {
  static PaintTarget target;
  return target;
}

UINT ColorKindOf(WindowKind kind) {
  switch (kind) {
    case WindowKind::Edit: return CTLCOLOR_EDIT;
    case WindowKind::PushButton: return CTLCOLOR_BTN;
    case WindowKind::Dialog: return CTLCOLOR_DLG;
    default: return CTLCOLOR_STATIC;
  }
}

void SendDestroy(Window* w) {
  SendMessageTo(w, WM_DESTROY, 0, 0);
  std::vector<Window*> kids;
  for (auto& c : w->children) kids.push_back(c.get());
  for (Window* c : kids) {
    if (IsWindow(c)) SendDestroy(c);
  }
}

}  // namespace

void NotifyParent(Window* control, unsigned code) {
  if (!control || !control->parent) return;
  SendMessageTo(control->parent, WM_COMMAND,
                MAKEWPARAM(static_cast<unsigned>(control->id), code),
                reinterpret_cast<LPARAM>(control));
}

void ResolveControlColors(Window* control) {
  if (!control) return;
  UiBackend& ui = GetUiBackend();
  bool edit = control->kind == WindowKind::Edit;
  COLORREF text = ui.SysColor(COLOR_WINDOWTEXT);
  COLORREF back = edit ? ui.SysColor(COLOR_WINDOW) : ui.SysColor(COLOR_BTNFACE);
  if (control->parent) {
    CDC dc;
    CtlColorRequest request{&dc, ColorKindOf(control->kind)};
    auto brush = reinterpret_cast<HBRUSH>(SendMessageTo(
        control->parent, WM_CTLCOLOR, reinterpret_cast<WPARAM>(&request),
        reinterpret_cast<LPARAM>(control)));
    if (dc.TextColorSet()) text = dc.GetTextColor();
    if (brush) back = brush->Color();
    else if (dc.BkColorSet()) back = dc.GetBkColor();
  }
  control->paintedText = text;
  control->paintedBack = back;
}

void PaintWindow(HWND window, PaintSink& sink) {
  PaintTarget saved = CurrentPaint();
  CurrentPaint() = PaintTarget{window, &sink};
  SendMessageTo(window, WM_PAINT, 0, 0);
  CurrentPaint() = saved;
}

PaintSink* CurrentPaintSink(HWND window) {
  return CurrentPaint().window == window ? CurrentPaint().sink : nullptr;
}

CPaintDC::CPaintDC(CWnd* window) : CDC(window ? CurrentPaintSink(window->m_hWnd) : nullptr) {
  SetWindow(window);
}

HWND AdoptTopLevel(std::unique_ptr<Window> window) {
  HWND w = window.get();
  TopLevels().push_back(std::move(window));
  return w;
}

void DestroyWindowTree(HWND window) {
  if (!IsWindow(window)) return;
  SendDestroy(window);
  if (!IsWindow(window)) return;
  GetUiBackend().Destroying(window);
  if (Window* parent = window->parent) {
    auto& kids = parent->children;
    auto it = std::find_if(kids.begin(), kids.end(), [&](auto& c) { return c.get() == window; });
    if (it != kids.end()) {
      std::unique_ptr<Window> doomed = std::move(*it);
      kids.erase(it);
    }
  } else {
    auto& tops = TopLevels();
    auto it = std::find_if(tops.begin(), tops.end(), [&](auto& c) { return c.get() == window; });
    if (it != tops.end()) {
      std::unique_ptr<Window> doomed = std::move(*it);
      tops.erase(it);
    }
  }
}

void PushModal(HWND window) { ModalStack().push_back(window); }

void PopModal(HWND window) {
  auto& s = ModalStack();
  auto it = std::find(s.rbegin(), s.rend(), window);
  if (it != s.rend()) s.erase(std::next(it).base());
}

void RunModalWindow(HWND window, bool& modal, const std::function<void()>& init) {
  PushModal(window);
  if (init) init();
  if (IsWindow(window)) {
    window->visible = true;
    window->Changed(Change::Visible);
    if (modal) GetUiBackend().RunModal(window);
  }
  PopModal(window);
  modal = false;
  if (IsWindow(window)) DestroyWindowTree(window);
}

HWND GetActiveWindow() {
  auto& s = ModalStack();
  for (auto it = s.rbegin(); it != s.rend(); ++it) {
    if (IsWindow(*it)) return *it;
  }
  return nullptr;
}

SystemBoxScope::SystemBoxScope() {
  box_ = AdoptTopLevel(std::make_unique<Window>(WindowKind::Dialog, 0, nullptr));
  PushModal(box_);
}

SystemBoxScope::~SystemBoxScope() {
  PopModal(box_);
  DestroyWindowTree(box_);
}

COLORREF GetSysColor(int index) { return GetUiBackend().SysColor(index); }
