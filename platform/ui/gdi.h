// Drawing: brushes, bitmaps and device contexts. A device context hands its drawing to
// a sink that the backend supplies (a real window's painter, or a recorder in tests).
#pragma once

#include <string>
#include <vector>

#include "platform/ui/win_types.h"

class CWnd;

class CBrush {
 public:
  CBrush() = default;
  explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
  BOOL CreateSolidBrush(COLORREF color) {
    color_ = color;
    created_ = true;
    return TRUE;
  }
  BOOL DeleteObject() {
    bool was = created_;
    created_ = false;
    return was ? TRUE : FALSE;
  }
  bool IsCreated() const { return created_; }
  COLORREF Color() const { return color_; }
  operator const CBrush*() const { return created_ ? this : nullptr; }  // NOLINT: HBRUSH

 private:
  COLORREF color_ = 0;
  bool created_ = false;
};

using HBRUSH = const CBrush*;

// A bitmap resource (images/<id>.png) with its size in pixels.
class CBitmap {
 public:
  BOOL LoadBitmap(int resourceId);
  int Id() const { return id_; }
  CSize GetSize() const { return size_; }

 private:
  int id_ = 0;
  CSize size_;
};

// The pixel size of bitmap or icon resource `id`; {0, 0} when the program lacks it.
CSize BitmapResourceSize(int id);

struct DrawOp {
  int bitmap = 0;  // the bitmap drawn
  int x = 0, y = 0, cx = 0, cy = 0;
};

class PaintSink {
 public:
  virtual ~PaintSink() = default;
  virtual void DrawBitmap(const DrawOp& op) = 0;
};

inline constexpr UINT SRCCOPY = 0x00CC0020;
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

class CDC {
 public:
  CDC() = default;
  explicit CDC(PaintSink* sink) : sink_(sink) {}
  virtual ~CDC() = default;

  COLORREF SetTextColor(COLORREF color) {
    COLORREF old = textColor_;
    textColor_ = color;
    textColorSet_ = true;
    return old;
  }
  COLORREF SetBkColor(COLORREF color) {
    COLORREF old = bkColor_;
    bkColor_ = color;
    bkColorSet_ = true;
    return old;
  }
  int SetBkMode(int mode) {
    int old = bkMode_;
    bkMode_ = mode;
    return old;
  }
  COLORREF GetTextColor() const { return textColor_; }
  COLORREF GetBkColor() const { return bkColor_; }
  bool TextColorSet() const { return textColorSet_; }
  bool BkColorSet() const { return bkColorSet_; }

  // A memory context for BitBlt from a selected bitmap.
  BOOL CreateCompatibleDC(CDC*) { return TRUE; }
  CBitmap* SelectObject(CBitmap* bitmap) {
    CBitmap* old = selected_;
    selected_ = bitmap;
    return old;
  }
  BOOL BitBlt(int x, int y, int cx, int cy, CDC* source, int, int, UINT) {
    if (!source || !source->selected_ || !sink_) return FALSE;
    sink_->DrawBitmap(DrawOp{source->selected_->Id(), x, y, cx, cy});
    return TRUE;
  }

 private:
  PaintSink* sink_ = nullptr;
  CBitmap* selected_ = nullptr;
  COLORREF textColor_ = RGB(0, 0, 0);
  COLORREF bkColor_ = RGB(255, 255, 255);
  bool textColorSet_ = false;
  bool bkColorSet_ = false;
  int bkMode_ = OPAQUE;
};

// The context of the WM_PAINT being handled for a window (a sink-less one outside).
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* window);
};

COLORREF GetSysColor(int index);
