// Shows or hides a section of a dialog (a frame and the controls inside it, with an
// optional button that stays) and moves the controls below it up or down to match.
#pragma once

#include <vector>

#include "platform/ui/window.h"

class DialogExpander {
 public:
  // Takes the section from the dialog's current layout; false (and nothing taken) when
  // the dialog, the frame or a named button is missing. A section starts expanded,
  // as laid out.
  bool Init(CWnd* dialog, int buttonId, int frameId);
  // Shows (expand) or hides the section; nothing happens when it already is so.
  void Expand(bool expand, CWnd* dialog);

  bool IsExpanded() const { return m_bExpanded; }
  int HeightDifference() const { return m_nHeightDiff; }
  const std::vector<HWND>& Section() const { return m_section; }
  const std::vector<HWND>& Below() const { return m_below; }

 private:
  std::vector<HWND> m_section;  // the button (when there is one), the frame, what lies inside
  std::vector<HWND> m_below;
  bool m_bExpanded = true;
  int m_nHeightDiff = 0;
  HWND m_button = nullptr;
};
