/*
 * Double-buffered painting. When the target is not a printer, XCMemDC points its drawing at a
 * MemoryBitmap, which records fills, bitmaps and texts shifted to the painted rectangle's corner
 * and cut to its size. When the XCMemDC is destroyed, the bitmap replays them into the target at
 * that corner. A printer target is drawn into directly.
 */
#include "app/drawing/mem_dc.h"

#include <algorithm>

#include "platform/ui/window.h"

// For example, (0,0,10,10) and (5,5,20,20) give (5,5,10,10); rectangles that only touch at an edge
// give the empty one.
CRect IntersectRects(const CRect& a, const CRect& b) {
  CRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
  if (r.left >= r.right || r.top >= r.bottom) return CRect{};
  return r;
}

namespace {

CRect Offset(CRect r, int dx, int dy) { return CRect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

}  // namespace

MemoryBitmap::MemoryBitmap(CSize size, CPoint origin, PaintSink* compatible)
    : size_{std::max(size.cx, 0), std::max(size.cy, 0)}, origin_(origin), compatible_(compatible) {}

void MemoryBitmap::DrawBitmap(const DrawOp& op) {
  Op o;
  o.kind = Op::Bitmap;
  o.rect = Offset(CRect{op.x, op.y, op.x + op.cx, op.y + op.cy}, -origin_.x, -origin_.y);
  o.bitmap = op.bitmap;
  // The bitmap rectangle is kept whole, and it is recorded only when some of it lies inside.
  if (IntersectRects(o.rect, Bounds()).Width() > 0) ops_.push_back(o);
}

void MemoryBitmap::FillRect(const CRect& rect, COLORREF color) {
  CRect r = IntersectRects(Offset(rect, -origin_.x, -origin_.y), Bounds());
  if (r.Width() <= 0) return;
  Op o;
  o.kind = Op::Fill;
  o.rect = r;
  o.color = color;
  ops_.push_back(o);
}

void MemoryBitmap::DrawText(const TextOp& op) {
  Op o;
  o.kind = Op::Text;
  o.text = op;
  o.text.x -= origin_.x;
  o.text.y -= origin_.y;
  // A text without its own clip gets the whole bitmap as its clip. Every recorded text is marked
  // clipped, so replay can't draw beyond the painted rectangle.
  CRect clip = op.clipped ? Offset(op.clip, -origin_.x, -origin_.y) : Bounds();
  o.text.clip = IntersectRects(clip, Bounds());
  o.text.clipped = true;
  if (o.text.clip.Width() > 0) ops_.push_back(o);
}

CSize MemoryBitmap::TextExtent(const LOGFONT& font, std::string_view text) {
  return compatible_ ? compatible_->TextExtent(font, text) : DefaultTextExtent(font, text);
}

// Replays in recording order, adding (x, y) to every coordinate. The destructor passes the painted
// rectangle's corner, which undoes the shift made when recording.
void MemoryBitmap::CopyTo(PaintSink& target, int x, int y) const {
  for (const Op& op : ops_) {
    switch (op.kind) {
      case Op::Fill:
        target.FillRect(Offset(op.rect, x, y), op.color);
        break;
      case Op::Bitmap: {
        CRect r = Offset(op.rect, x, y);
        target.DrawBitmap(DrawOp{op.bitmap, r.left, r.top, r.Width(), r.Height()});
        break;
      }
      case Op::Text: {
        TextOp t = op.text;
        t.x += x;
        t.y += y;
        t.clip = Offset(t.clip, x, y);
        target.DrawText(t);
        break;
      }
    }
  }
}

// A null target leaves everything unset, and the destructor then copies nothing.
XCMemDC::XCMemDC(CDC* target, const CRect* rect) : m_bMemDC(target && !target->IsPrinting()), m_pDC(target) {
  if (!target) return;
  SetWindow(target->GetWindow());
  if (rect)
    m_rect = *rect;
  else
    target->GetClipBox(&m_rect);

  if (m_bMemDC) {
    // Our contexts draw in pixels (the text mapping mode), so logical and device units
    // are the same; the window origin at the rectangle's corner puts it at the bitmap's.
    m_bitmap = std::make_unique<MemoryBitmap>(CSize{m_rect.Width(), m_rect.Height()},
                                              CPoint{m_rect.left, m_rect.top}, target->Sink());
    m_oldBitmap = Sink();
    SetSink(m_bitmap.get());
  } else {
    m_bPrinting = target->m_bPrinting;
    SetSink(target->Sink());
  }

  // The background: a dialog's face colour; our other window classes have no brush of
  // their own, so they take the target's background colour.
  CWnd* window = target->GetWindow();
  bool dialog = window && window->m_hWnd && window->m_hWnd->kind == WindowKind::Dialog;
  // The background is filled first, so the bitmap starts fully painted.
  FillSolidRect(m_rect, dialog ? GetSysColor(COLOR_BTNFACE) : target->GetBkColor());
}

XCMemDC::~XCMemDC() {
  // The context's earlier sink is put back only in memory mode; otherwise the sink is cleared.
  if (m_bMemDC && m_pDC && m_pDC->Sink()) m_bitmap->CopyTo(*m_pDC->Sink(), m_rect.left, m_rect.top);
  SetSink(m_bMemDC ? m_oldBitmap : nullptr);
}
