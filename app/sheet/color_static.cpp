/*
 * Keeps one solid brush matching the background colour; each setter repaints at once, and CtlColor
 * gives the device context both colours and returns that brush.
 */
#include "app/sheet/color_static.h"

CColorStatic::CColorStatic() : m_bkColor(GetSysColor(COLOR_BTNFACE)) {
  m_brush.CreateSolidBrush(m_bkColor);
}

CColorStatic::~CColorStatic() { m_brush.DeleteObject(); }

void CColorStatic::SetTextColor(COLORREF color) {
  m_textColor = color;
  RedrawWindow(RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CColorStatic::SetBkColor(COLORREF color) {
  m_bkColor = color;
  // The old brush is freed first so the same brush object can be created again in the new colour.
  m_brush.DeleteObject();
  m_brush.CreateSolidBrush(color);
  RedrawWindow(RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

HBRUSH CColorStatic::CtlColor(CDC* dc, UINT) {
  dc->SetBkColor(m_bkColor);
  dc->SetTextColor(m_textColor);
  return m_brush;
}
