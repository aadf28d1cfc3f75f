#include "platform/ui/wx/wx_paint.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/ui/wx/wx_peers.h"

namespace {

wxColour ToColour(COLORREF c) { return wxColour(GetRValue(c), GetGValue(c), GetBValue(c)); }

// The desktop's usual font, at the description's face, pixel height and weight.
wxFont FontOf(const LOGFONT& font) {
  wxFont f = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  if (font.lfHeight != 0) f.SetPixelSize(wxSize(0, std::abs(font.lfHeight)));
  if (font.lfWeight >= 700) f.SetWeight(wxFONTWEIGHT_BOLD);
  return f;
}

}  // namespace

void WxPaintSink::DrawBitmap(const DrawOp& op) {
  wxBitmap bmp = ResourceBitmap(op.bitmap);
  if (!bmp.IsOk()) return;
  if (bmp.GetWidth() != op.cx || bmp.GetHeight() != op.cy) {
    bmp = wxBitmap(bmp.ConvertToImage().Scale(op.cx, op.cy, wxIMAGE_QUALITY_HIGH));
  }
  dc_.DrawBitmap(bmp, op.x, op.y, true);
}

void WxPaintSink::FillRect(const CRect& rect, COLORREF color) {
  dc_.SetPen(*wxTRANSPARENT_PEN);
  dc_.SetBrush(wxBrush(ToColour(color)));
  dc_.DrawRectangle(rect.left, rect.top, rect.Width(), rect.Height());
}

void WxPaintSink::DrawText(const TextOp& op) {
  std::unique_ptr<wxDCClipper> clip;
  if (op.clipped) {
    if (op.clip.Width() <= 0 || op.clip.Height() <= 0) return;
    clip = std::make_unique<wxDCClipper>(dc_, op.clip.left, op.clip.top, op.clip.Width(), op.clip.Height());
  }
  dc_.SetFont(FontOf(op.font));
  dc_.SetTextForeground(ToColour(op.color));
  dc_.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  if (op.font.lfEscapement != 0) {
    dc_.DrawRotatedText(ToWx(op.text), op.x, op.y, op.font.lfEscapement / 10.0);
  } else {
    dc_.DrawText(ToWx(op.text), op.x, op.y);
  }
}

CSize WxPaintSink::TextExtent(const LOGFONT& font, std::string_view text) {
  wxCoord w = 0, h = 0;
  wxFont f = FontOf(font);
  dc_.GetTextExtent(ToWx(std::string(text)), &w, &h, nullptr, nullptr, &f);
  return CSize{static_cast<int>(w), static_cast<int>(h)};
}
