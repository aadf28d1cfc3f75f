#include "platform/ui/gdi.h"

#include <algorithm>

#include "platform/ui/embedded_files.h"
#include "platform/ui/window.h"

CSize BitmapResourceSize(int id) {
  auto file = FindEmbeddedFile("images/" + std::to_string(id) + ".png");
  // A PNG file opens with its 8-byte signature and the IHDR chunk: width and height
  // are the big-endian words at offsets 16 and 20.
  if (!file || file->size() < 24) return {};
  const uint8_t* p = file->data();
  auto word = [&](size_t at) {
    return static_cast<int>((uint32_t{p[at]} << 24) | (uint32_t{p[at + 1]} << 16) |
                            (uint32_t{p[at + 2]} << 8) | uint32_t{p[at + 3]});
  };
  if (p[1] != 'P' || p[2] != 'N' || p[3] != 'G') return {};
  return CSize{word(16), word(20)};
}

BOOL CBitmap::LoadBitmap(int resourceId) {
  CSize size = BitmapResourceSize(resourceId);
  if (size.cx == 0) return FALSE;
  id_ = resourceId;
  size_ = size;
  return TRUE;
}

CSize DefaultTextExtent(const LOGFONT& font, std::string_view text) {
  int characters = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++characters;  // count UTF-8 characters, not bytes
  }
  int height = font.lfHeight != 0 ? (font.lfHeight < 0 ? -font.lfHeight : font.lfHeight) : 13;
  return CSize{characters * 6, height};
}

CSize PaintSink::TextExtent(const LOGFONT& font, std::string_view text) {
  return DefaultTextExtent(font, text);
}

int CDC::GetClipBox(CRect* rect) const {
  if (!rect) return 0;
  *rect = CRect{};
  if (window_) window_->GetClientRect(rect);
  return 1;
}

void CDC::FillSolidRect(const CRect& rect, COLORREF color) {
  if (sink_ && rect.right > rect.left && rect.bottom > rect.top) sink_->FillRect(rect, color);
}

BOOL CDC::DrawEdge(CRect* rect, UINT edge, UINT flags) {
  if (!rect) return FALSE;
  // One pixel a border: the outer one and then the inner one. Flat edges draw the
  // outer border in the shadow colour and the inner in the face colour; others shade
  // the top-left and bottom-right sides apart.
  struct Border {
    bool present;
    int topLeft, bottomRight;
  };
  bool flat = (flags & BF_FLAT) != 0;
  Border borders[2] = {
      {(edge & (BDR_SUNKENOUTER | BDR_RAISEDOUTER)) != 0,
       flat ? COLOR_BTNSHADOW : (edge & BDR_SUNKENOUTER) ? COLOR_BTNSHADOW : COLOR_3DLIGHT,
       flat ? COLOR_BTNSHADOW : (edge & BDR_SUNKENOUTER) ? COLOR_BTNHIGHLIGHT : COLOR_3DDKSHADOW},
      {(edge & (BDR_SUNKENINNER | BDR_RAISEDINNER)) != 0,
       flat ? COLOR_BTNFACE : (edge & BDR_SUNKENINNER) ? COLOR_3DDKSHADOW : COLOR_BTNHIGHLIGHT,
       flat ? COLOR_BTNFACE : (edge & BDR_SUNKENINNER) ? COLOR_3DLIGHT : COLOR_BTNSHADOW},
  };
  CRect r = *rect;
  for (const Border& b : borders) {
    if (!b.present) continue;
    if (r.Width() <= 0 || r.Height() <= 0) break;
    COLORREF tl = GetSysColor(b.topLeft), br = GetSysColor(b.bottomRight);
    if (flags & BF_LEFT) FillSolidRect(CRect{r.left, r.top, r.left + 1, r.bottom}, tl);
    if (flags & BF_TOP) FillSolidRect(CRect{r.left, r.top, r.right, r.top + 1}, tl);
    if (flags & BF_RIGHT) FillSolidRect(CRect{r.right - 1, r.top, r.right, r.bottom}, br);
    if (flags & BF_BOTTOM) FillSolidRect(CRect{r.left, r.bottom - 1, r.right, r.bottom}, br);
    if (flags & BF_LEFT) ++r.left;
    if (flags & BF_TOP) ++r.top;
    if (flags & BF_RIGHT) --r.right;
    if (flags & BF_BOTTOM) --r.bottom;
  }
  if (flags & BF_ADJUST) *rect = r;
  return TRUE;
}

CSize CDC::GetTextExtent(std::string_view text) const {
  LOGFONT none;
  const LOGFONT& font = font_ && font_->IsCreated() ? font_->Description() : none;
  return sink_ ? sink_->TextExtent(font, text) : DefaultTextExtent(font, text);
}

BOOL CDC::ExtTextOut(int x, int y, UINT options, const CRect* rect, std::string_view text) {
  if (!sink_) return FALSE;
  if ((options & ETO_OPAQUE) && rect) FillSolidRect(*rect, bkColor_);
  TextOp op;
  if (font_ && font_->IsCreated()) op.font = font_->Description();
  op.x = x;
  op.y = y;
  op.text = std::string(text);
  op.color = textColor_;
  if ((options & ETO_CLIPPED) && rect) {
    op.clipped = true;
    op.clip = *rect;
  }
  if (bkMode_ == OPAQUE && op.font.lfEscapement == 0) {
    CSize size = sink_->TextExtent(op.font, text);
    CRect box{x, y, x + size.cx, y + size.cy};
    if (op.clipped) {
      box.left = std::max(box.left, op.clip.left);
      box.top = std::max(box.top, op.clip.top);
      box.right = std::min(box.right, op.clip.right);
      box.bottom = std::min(box.bottom, op.clip.bottom);
    }
    FillSolidRect(box, bkColor_);
  }
  sink_->DrawText(op);
  return TRUE;
}
