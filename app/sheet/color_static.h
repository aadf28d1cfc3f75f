// A label that paints itself with a text colour and a background colour of its own,
// answering the control-colour request its parent reflects to it.
#pragma once

#include "platform/ui/controls.h"

class CColorStatic : public CStatic {
 public:
  CColorStatic();
  ~CColorStatic() override;

  // Stores the colour and repaints the label at once.
  void SetTextColor(COLORREF color);
  void SetBkColor(COLORREF color);
  COLORREF TextColor() const { return m_textColor; }
  COLORREF BkColor() const { return m_bkColor; }

  HBRUSH CtlColor(CDC* dc, UINT kind) override;

 private:
  CBrush m_brush;
  COLORREF m_bkColor;
  COLORREF m_textColor = RGB(0, 0, 0);
};
