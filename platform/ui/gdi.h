// Drawing: brushes, bitmaps and device contexts. A device context hands its drawing to
// a sink that the backend supplies (a real window's painter, or a recorder in tests).
#pragma once

#include <string>
#include <string_view>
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

// A font's description; a font made from it draws its text turned by the escapement.
struct LOGFONT {
  int lfHeight = 0;      // pixels; 0 is the desktop's usual size
  int lfEscapement = 0;  // tenths of a degree, counter-clockwise
  int lfOrientation = 0;
  int lfWeight = 400;
  std::string lfFaceName;
};

class CFont {
 public:
  BOOL CreateFontIndirect(const LOGFONT* font) {
    if (!font) return FALSE;
    font_ = *font;
    created_ = true;
    return TRUE;
  }
  int GetLogFont(LOGFONT* font) const {
    if (!font || !created_) return 0;
    *font = font_;
    return 1;
  }
  BOOL DeleteObject() {
    bool was = created_;
    created_ = false;
    return was ? TRUE : FALSE;
  }
  bool IsCreated() const { return created_; }
  const LOGFONT& Description() const { return font_; }

 private:
  LOGFONT font_;
  bool created_ = false;
};

struct DrawOp {
  int bitmap = 0;  // the bitmap drawn
  int x = 0, y = 0, cx = 0, cy = 0;
};

struct TextOp {
  LOGFONT font;  // the font selected ({} when none was)
  int x = 0, y = 0;  // the text's top-left corner before it is turned
  std::string text;
  COLORREF color = 0;
  bool clipped = false;
  CRect clip;  // with clipped: nothing outside it is drawn
};

// The fixed 6 by 13 pixels a character (the font's height when it has one).
CSize DefaultTextExtent(const LOGFONT& font, std::string_view text);

// Where a device context's drawing goes. Sinks that only show pictures need only
// DrawBitmap; the rest default to drawing nothing, and text is measured at a fixed
// 6 by 13 pixels a character when the sink has no font of its own.
class PaintSink {
 public:
  virtual ~PaintSink() = default;
  virtual void DrawBitmap(const DrawOp& op) = 0;
  virtual void FillRect(const CRect&, COLORREF) {}
  virtual void DrawText(const TextOp&) {}
  virtual CSize TextExtent(const LOGFONT& font, std::string_view text);
};

inline constexpr UINT SRCCOPY = 0x00CC0020;
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// ExtTextOut options.
inline constexpr UINT ETO_OPAQUE = 0x0002;
inline constexpr UINT ETO_CLIPPED = 0x0004;

// DrawEdge: the edge kinds and the sides and flags.
inline constexpr UINT BDR_SUNKENOUTER = 0x0002;
inline constexpr UINT BDR_SUNKENINNER = 0x0008;
inline constexpr UINT BDR_RAISEDOUTER = 0x0001;
inline constexpr UINT BDR_RAISEDINNER = 0x0004;
inline constexpr UINT EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
inline constexpr UINT EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
inline constexpr UINT BF_LEFT = 0x0001;
inline constexpr UINT BF_TOP = 0x0002;
inline constexpr UINT BF_RIGHT = 0x0004;
inline constexpr UINT BF_BOTTOM = 0x0008;
inline constexpr UINT BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
inline constexpr UINT BF_FLAT = 0x4000;
inline constexpr UINT BF_ADJUST = 0x2000;

class CDC {
 public:
  CDC() = default;
  explicit CDC(PaintSink* sink) : sink_(sink) {}
  virtual ~CDC() = default;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  // True for a printer's context (ours paint windows only, so no one sets it).
  BOOL m_bPrinting = FALSE;
  BOOL IsPrinting() const { return m_bPrinting; }
  PaintSink* Sink() const { return sink_; }
  // The window painted, when this is a window's context.
  CWnd* GetWindow() const { return window_; }
  // What can be drawn: the painted window's client area (empty without a window).
  int GetClipBox(CRect* rect) const;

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
  int GetBkMode() const { return bkMode_; }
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

  // The font that text is drawn with; returns the one selected before (null: none).
  CFont* SelectObject(CFont* font) {
    CFont* old = font_;
    font_ = font;
    return old;
  }
  void FillSolidRect(const CRect& rect, COLORREF color);
  // Draws the edge inside the rectangle; with BF_ADJUST the rectangle becomes what lies
  // inside it.
  BOOL DrawEdge(CRect* rect, UINT edge, UINT flags);
  CSize GetTextExtent(std::string_view text) const;
  // The text at (x, y) in the text colour; ETO_CLIPPED keeps it inside `rect`,
  // ETO_OPAQUE fills `rect` with the background colour first, and the opaque
  // background mode fills the text's own box.
  BOOL ExtTextOut(int x, int y, UINT options, const CRect* rect, std::string_view text);

 protected:
  void SetSink(PaintSink* sink) { sink_ = sink; }
  void SetWindow(CWnd* window) { window_ = window; }

 private:
  PaintSink* sink_ = nullptr;
  CWnd* window_ = nullptr;
  CFont* font_ = nullptr;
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
