/*
 * Collapses and restores part of a dialog. Init records, from the current layout, the controls
 * inside a frame, the controls below it and the height to shift by. Expand then hides or shows the
 * section and moves the lower controls and the dialog's bottom edge by that height. Expand relies
 * on Init having run.
 */
#include "app/drawing/dialog_expander.h"

#include <algorithm>
#include <climits>
#include <optional>

namespace {

// Inclusive edges: a control touching the frame's border still counts as inside.
bool Contains(const CRect& r, int x, int y) {
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

int ClampToInt(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

}  // namespace

bool DialogExpander::Init(CWnd* dialog, int buttonId, int frameId) {
  if (!dialog || !dialog->m_hWnd) return false;
  HWND frame = dialog->m_hWnd->Child(frameId);
  HWND button = buttonId > 0 ? dialog->m_hWnd->Child(buttonId) : nullptr;
  if (!frame || (buttonId > 0 && !button)) return false;

  // Every rectangle here is in the dialog's client coordinates, where its controls live.
  const CRect r = frame->rect;
  m_section.clear();
  m_below.clear();
  m_button = button;
  // For example, a 100-pixel frame with a 20-pixel button collapses by 80. Without a button, the
  // smallest gap to a control below is added; a gap of 10 gives 110.
  long long difference = r.Height();
  if (button) {
    difference -= button->rect.Height();
    m_section.push_back(button);
  }
  m_section.push_back(frame);

  std::optional<long long> gap;
  for (const auto& child : frame->parent->children) {
    HWND w = child.get();
    if (w == button || w == frame) continue;
    // Needs both corners inside. A control that is neither inside nor starting below the frame's
    // bottom is left alone.
    if (Contains(r, w->rect.left, w->rect.top) && Contains(r, w->rect.right, w->rect.bottom)) {
      m_section.push_back(w);
    } else if (w->rect.top > r.bottom) {
      m_below.push_back(w);
      long long g = static_cast<long long>(w->rect.top) - r.bottom;
      if (!gap || g < *gap) gap = g;
    }
  }
  if (!button && gap) difference += *gap;
  m_nHeightDiff = ClampToInt(difference);
  return true;
}

void DialogExpander::Expand(bool expand, CWnd* dialog) {
  if (m_bExpanded == expand || !dialog || !dialog->m_hWnd) return;
  m_bExpanded = expand;
  int d = expand ? m_nHeightDiff : -m_nHeightDiff;
  for (HWND w : m_section) {
    if (w != m_button && IsWindow(w)) HandlerOf(w)->ShowWindow(expand ? SW_SHOW : SW_HIDE);
  }
  for (HWND w : m_below) {
    if (!IsWindow(w)) continue;
    CRect rect = w->rect;
    rect.top = ClampToInt(static_cast<long long>(rect.top) + d);
    rect.bottom = ClampToInt(static_cast<long long>(rect.bottom) + d);
    HandlerOf(w)->MoveWindow(rect, TRUE);
  }
  CRect whole;
  dialog->GetWindowRect(&whole);
  whole.bottom = ClampToInt(static_cast<long long>(whole.bottom) + d);
  dialog->MoveWindow(whole, TRUE);
  dialog->RedrawWindow(RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}
