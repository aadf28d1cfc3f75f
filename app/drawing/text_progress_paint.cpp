// The painting of CTextProgressCtrl: where the parts and the text lie, and drawing them.
#include <algorithm>
#include <climits>
#include <cstdio>

#include "app/drawing/mem_dc.h"
#include "app/drawing/text_progress_ctrl.h"

namespace {

// Clamps in double before converting, so the int conversion always gets a value in range.
int Clamp(double v, int low, int high) {
  return static_cast<int>(std::clamp(v, static_cast<double>(low), static_cast<double>(high)));
}

// The marquee block's length: its size in percent of the bar's length.
double BlockLength(int length, int marqueeSize) {
  // Rounded to the nearest pixel in integers; for example, length 200 with size 20 gives (4000 +
  // 50) / 100 = 40.
  return static_cast<double>((static_cast<long long>(length) * marqueeSize + 50) / 100);
}

}  // namespace

double ProgressFraction(const ProgressState& state) {
  double range = static_cast<double>(state.upper) - state.lower;
  // In marquee style the position may pass upper, so the fraction can exceed 1.
  if (range <= 0) return 0;
  return (static_cast<double>(state.position) - state.lower) / range;
}

ProgressParts LayOutProgress(const CRect& inside, const ProgressState& state) {
  ProgressParts parts;
  double fraction = ProgressFraction(state);
  // Worked out in floating point and only then cut to the edges, so that no range,
  // position or block size can carry a coordinate off.
  if (!state.vertical) {
    // For example, with left 0, width 200 and fraction 0.3, lead is 60. With a 20% marquee, start
    // is 20, giving before 0–20, bar 20–60 and after 60–200. Without a marquee there is no before
    // part.
    double lead = inside.left + inside.Width() * fraction;
    double start = state.marquee ? lead - BlockLength(inside.Width(), state.marqueeSize) : inside.left;
    int s = Clamp(start, inside.left, inside.right);
    int l = Clamp(lead, inside.left, inside.right);
    // A part is set only when it has size; otherwise it stays the empty rectangle.
    if (s > inside.left) parts.before = CRect{inside.left, inside.top, s, inside.bottom};
    if (l > s) parts.bar = CRect{s, inside.top, l, inside.bottom};
    if (l < inside.right) parts.after = CRect{l, inside.top, inside.right, inside.bottom};
  } else {
    // The bar rises from the bottom; "before" lies below it, "after" above.
    double lead = inside.bottom - inside.Height() * fraction;
    // For example, with bottom 200, height 200 and fraction 0.3, lead is 140 and the marquee start
    // is 180, giving before 180–200, bar 140–180 and after 0–140.
    double start = state.marquee ? lead + BlockLength(inside.Height(), state.marqueeSize) : inside.bottom;
    int s = Clamp(start, inside.top, inside.bottom);
    int l = Clamp(lead, inside.top, inside.bottom);
    if (s < inside.bottom) parts.before = CRect{inside.left, s, inside.right, inside.bottom};
    if (s > l) parts.bar = CRect{inside.left, l, inside.right, s};
    if (l > inside.top) parts.after = CRect{inside.left, inside.top, inside.right, l};
  }
  return parts;
}

std::string ProgressText(const std::string& windowText, bool showPercent, double fraction) {
  if (!showPercent) return windowText;
  // Rounds half up before truncating: 0.25 gives 25.5, so 25%, and 0.375 gives 38.0, so 38%.
  double percent =
      std::clamp(fraction * 100.0 + 0.5, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX));
  char number[16];
  std::snprintf(number, sizeof number, "%d%%", static_cast<int>(percent));
  return windowText + number;
}

// Horizontal text is centred vertically. Start sits 2 pixels from the left and end sits 3 pixels
// from the right.
CPoint PlaceProgressText(const CRect& inside, CSize text, bool vertical, int alignment) {
  if (!vertical) {
    int y = inside.top + (inside.Height() - text.cy) / 2;
    switch (alignment) {
      case 0:
        return CPoint{inside.left + 2, y};
      case 2:
        return CPoint{inside.right - text.cx - 3, y};
      default:
        return CPoint{inside.left + (inside.Width() - text.cx) / 2, y};
    }
  }
  // Turned text runs upwards from its starting point; its height lies across the bar.
  int x = inside.left + (inside.Width() - text.cy) / 2;
  // The point is where the turned text begins, at its bottom. Start is 3 pixels above the bottom,
  // end leaves the text's top end 2 pixels below the top, and centre splits the spare height.
  switch (alignment) {
    case 0:
      return CPoint{x, inside.bottom - 3};
    case 2:
      return CPoint{x, inside.top + 2 + text.cx};
    default:
      return CPoint{x, inside.top + text.cx + (inside.Height() - text.cx) / 2};
  }
}

LOGFONT CTextProgressCtrl::ControlFontDescription() const {
  if (m_pFont && m_pFont->IsCreated()) return m_pFont->Description();
  LOGFONT font;
  if (m_hWnd && m_hWnd->parent) {
    // The parent dialog's font, its points at 96 pixels an inch.
    font.lfFaceName = m_hWnd->parent->fontFace;
    // For example, 9 points gives -(864 + 36) / 72 = -12, a negative LOGFONT height.
    font.lfHeight = -(m_hWnd->parent->fontSize * 96 + 36) / 72;
  }
  return font;
}

void CTextProgressCtrl::CreateVerticalFont() {
  m_VerticalFont.DeleteObject();
  LOGFONT font = ControlFontDescription();
  // Tenths of a degree: a quarter turn, so the text runs upward.
  font.lfEscapement = 900;
  font.lfOrientation = 900;
  m_VerticalFont.CreateFontIndirect(&font);
}

void CTextProgressCtrl::OnPaint() {
  CPaintDC paint(this);
  ProgressState state = State();
  // An empty or reversed range paints nothing, not even the edge.
  if (state.lower >= state.upper) return;

  // dc is destroyed before paint, so the memory picture reaches the target when the function ends.
  XCMemDC dc(&paint);
  LOGFONT parent = ControlFontDescription();
  // Rebuilt on each paint, so a changed parent font is picked up.
  m_parentFont.DeleteObject();
  m_parentFont.CreateFontIndirect(&parent);
  CFont* old = dc.SelectObject(m_pFont && m_pFont->IsCreated() ? m_pFont : &m_parentFont);

  CRect inside;
  GetClientRect(&inside);
  dc.DrawEdge(&inside, EDGE_SUNKEN, BF_RECT | BF_ADJUST | BF_FLAT);

  double fraction = ProgressFraction(state);
  // Made only once here; a later font change reaches vertical text only through another
  // CreateVerticalFont call.
  if (state.vertical && !m_VerticalFont.IsCreated()) CreateVerticalFont();
  ProgressParts parts = LayOutProgress(inside, state);
  COLORREF back = Resolve(m_crBgClr, COLOR_BTNFACE);
  dc.FillSolidRect(parts.before, back);
  dc.FillSolidRect(parts.bar, Resolve(m_crBarClr, COLOR_HIGHLIGHT));
  dc.FillSolidRect(parts.after, back);

  std::string text = ProgressText(GetWindowText(), m_bShowPercent != 0, fraction);
  if (!text.empty()) {
    if (state.vertical) dc.SelectObject(&m_VerticalFont);
    CPoint at = PlaceProgressText(inside, dc.GetTextExtent(text), state.vertical, m_nTextAlign);
    dc.SetBkMode(TRANSPARENT);
    struct Pass {
      const CRect& part;
      COLORREF color;
    };
    COLORREF overBack = Resolve(m_crTextClr, COLOR_WINDOWTEXT);
    // The same text is drawn once per non-empty part, clipped to that part, so letters over the
    // bar take the over-bar colour and the rest take the text colour.
    const Pass passes[] = {{parts.before, overBack},
                           {parts.after, overBack},
                           {parts.bar, Resolve(m_crTextOverBarClr, COLOR_WINDOW)}};
    for (const Pass& pass : passes) {
      if (pass.part.Width() <= 0 || pass.part.Height() <= 0) continue;
      dc.SetTextColor(pass.color);
      dc.ExtTextOut(at.x, at.y, ETO_CLIPPED, &pass.part, text);
    }
  }
  dc.SelectObject(old);
}
