// Framework internals shared by the window classes and the backends: notifications to
// a control's parent, the control-colour round, painting, creating and destroying
// window trees, the active window.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

struct CtlColorRequest {
  CDC* dc;
  UINT kind;
};

// Sends WM_COMMAND (code, control id) with the control as lParam to its parent.
void NotifyParent(Window* control, unsigned code);

// Sets a control's text and notifies as CWnd::SetWindowText does; without `mirror` the
// backend is not told, for text that the widget on screen already shows (the user's).
void SetControlText(Window* control, std::string_view text, bool mirror);

// Asks the control's parent (WM_CTLCOLOR) for the colours to paint `control` with and
// keeps them in paintedText / paintedBack.
void ResolveControlColors(Window* control);

// Delivers WM_PAINT with a device context that draws into `sink`.
void PaintWindow(HWND window, PaintSink& sink);
PaintSink* CurrentPaintSink(HWND window);

// Takes ownership of a window tree with no parent.
HWND AdoptTopLevel(std::unique_ptr<Window> window);
// Sends WM_DESTROY to the window and then to its descendants, tells the backend, and
// frees the tree.
void DestroyWindowTree(HWND window);

// Modal windows, innermost last; a system box or dialog counts while it is open.
void PushModal(HWND window);
void PopModal(HWND window);
HWND GetActiveWindow();
// Runs `window` as the innermost modal window: `init` (when given) runs once the window
// is on the modal stack; unless `modal` was cleared meanwhile (the window ended itself),
// the window is shown and the backend's loop runs until it ends. Then `modal` is
// cleared and the window tree destroyed.
void RunModalWindow(HWND window, bool& modal, const std::function<void()>& init = {});
// A stand-in for a system box: it exists while the box is open, handles nothing.
class SystemBoxScope {
 public:
  SystemBoxScope();
  ~SystemBoxScope();
  SystemBoxScope(const SystemBoxScope&) = delete;
  SystemBoxScope& operator=(const SystemBoxScope&) = delete;

 private:
  HWND box_;
};
