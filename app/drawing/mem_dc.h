// A memory device context for flicker-free painting: what is drawn through it goes to
// a bitmap in memory, which reaches the target context in one copy when the object
// goes. A printer's context is drawn on directly.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/gdi.h"

// The bitmap of a memory context: the drawing it received, in its own pixels (0, 0 at
// its top-left corner), cut to its size. Text is measured by the context it was made
// compatible with.
class MemoryBitmap : public PaintSink {
 public:
  MemoryBitmap(CSize size, CPoint origin, PaintSink* compatible);

  struct Op {
    enum Kind { Fill, Text, Bitmap } kind = Fill;
    CRect rect;  // Fill: the area; Bitmap: x, y, x + cx, y + cy
    COLORREF color = 0;
    TextOp text;
    int bitmap = 0;
  };

  void DrawBitmap(const DrawOp& op) override;
  void FillRect(const CRect& rect, COLORREF color) override;
  void DrawText(const TextOp& op) override;
  CSize TextExtent(const LOGFONT& font, std::string_view text) override;

  // Draws the bitmap into `target` with its top-left corner at (x, y).
  void CopyTo(PaintSink& target, int x, int y) const;

  CSize Size() const { return size_; }
  const std::vector<Op>& Ops() const { return ops_; }

 private:
  CRect Bounds() const { return CRect{0, 0, size_.cx, size_.cy}; }

  CSize size_;
  CPoint origin_;  // the logical point drawn at the bitmap's top-left corner
  PaintSink* compatible_;
  std::vector<Op> ops_;
};

class XCMemDC : public CDC {
 public:
  // Paints `rect` of the target (null: the target's clip box).
  explicit XCMemDC(CDC* target, const CRect* rect = nullptr);
  ~XCMemDC() override;

  bool DrawsToMemory() const { return m_bMemDC; }
  const CRect& PaintedRect() const { return m_rect; }
  // The memory bitmap while drawing into memory, else null.
  const MemoryBitmap* Bitmap() const { return m_bitmap.get(); }

 private:
  bool m_bMemDC;
  std::unique_ptr<MemoryBitmap> m_bitmap;
  PaintSink* m_oldBitmap = nullptr;  // what the context drew into before
  CDC* m_pDC;
  CRect m_rect;
};

// Intersection of two rectangles; an empty rectangle (all zero) when they do not meet.
CRect IntersectRects(const CRect& a, const CRect& b);
