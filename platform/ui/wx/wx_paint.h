// Drawing of the framework's device contexts on a wx device context.
#pragma once

#include <wx/dc.h>

#include "platform/ui/gdi.h"

class WxPaintSink : public PaintSink {
 public:
  explicit WxPaintSink(wxDC& dc) : dc_(dc) {}
  void DrawBitmap(const DrawOp& op) override;
  void FillRect(const CRect& rect, COLORREF color) override;
  void DrawText(const TextOp& op) override;
  CSize TextExtent(const LOGFONT& font, std::string_view text) override;

 private:
  wxDC& dc_;
};
