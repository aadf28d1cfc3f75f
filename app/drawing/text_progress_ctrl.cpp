/*
 * Handles the progress-bar messages for CTextProgressCtrl. The constructor maps each message to a
 * lambda over the fields for range, position, step, colours, text and marquee; setters of
 * position, colours, text options and marquee redraw at once. Every position passes through
 * SetPosition, which keeps it between the lower bound and ProgressPositionLimit. In marquee style
 * a timer calls MarqueeStep, which moves the position by one in the shared MarqueeDirection and
 * turns at the ends.
 */
#include "app/drawing/text_progress_ctrl.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>

int MarqueeDirection = 1;

namespace {

constexpr uintptr_t kMarqueeTimer = 1;

int ClampToInt(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

// Packs the old range as 16-bit words, lower in the low word and upper in the high word; for
// example, 0 and 100 give 0x00640000.
LRESULT PackRange(int lower, int upper) {
  return static_cast<LRESULT>((static_cast<uint32_t>(upper & 0xFFFF) << 16) |
                              static_cast<uint32_t>(lower & 0xFFFF));
}

}  // namespace

// The marquee limit is upper times (100 + marqueeSize) percent. For example, upper 100 with size
// 20 gives (12000 + 0.5) / 100, truncated to 120.
int ProgressPositionLimit(const ProgressState& state) {
  if (!state.marquee) return state.upper;
  double limit = ((static_cast<double>(state.marqueeSize) + 100.0) * state.upper + 0.5) / 100.0;
  return static_cast<int>(std::clamp(limit, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

CTextProgressCtrl::CTextProgressCtrl() {
  // Erasing is skipped because OnPaint fills the background itself.
  Map().Message(WM_ERASEBKGND, [](WPARAM, LPARAM) -> LRESULT { return TRUE; });
  Map().Message(PBM_SETRANGE, [this](WPARAM, LPARAM l) {
    LRESULT old = PackRange(m_nMin, m_nMax);
    // The bounds come unsigned from the LPARAM's low and high words, so each lies between 0 and
    // 65535.
    m_nMin = static_cast<int>(LOWORD(static_cast<uintptr_t>(l)));
    m_nMax = static_cast<int>(HIWORD(static_cast<uintptr_t>(l)));
    return old;
  });
  Map().Message(PBM_SETRANGE32, [this](WPARAM w, LPARAM l) {
    LRESULT old = PackRange(m_nMin, m_nMax);
    m_nMin = static_cast<int>(w);
    m_nMax = static_cast<int>(l);
    return old;
  });
  // A nonzero WPARAM returns the low bound and zero returns the high one; a non-null PBRANGE
  // pointer gets both.
  Map().Message(PBM_GETRANGE, [this](WPARAM w, LPARAM l) -> LRESULT {
    if (auto* range = reinterpret_cast<PBRANGE*>(l)) *range = PBRANGE{m_nMin, m_nMax};
    return w ? m_nMin : m_nMax;
  });
  Map().Message(PBM_SETPOS, [this](WPARAM w, LPARAM) { return SetPosition(static_cast<int>(w)); });
  Map().Message(PBM_DELTAPOS, [this](WPARAM w, LPARAM) {
    // Summed in 64 bits; SetPosition clamps before narrowing.
    return SetPosition(static_cast<long long>(m_nPos) + static_cast<int>(w));
  });
  Map().Message(PBM_GETPOS, [this](WPARAM, LPARAM) -> LRESULT { return m_nPos; });
  Map().Message(PBM_SETSTEP, [this](WPARAM w, LPARAM) -> LRESULT {
    return std::exchange(m_nStepSize, static_cast<int>(w));
  });
  Map().Message(PBM_STEPIT, [this](WPARAM, LPARAM) {
    // A step past either bound comes in again from the other one.
    long long p = static_cast<long long>(m_nPos) + m_nStepSize;
    // For example, with range 0 to 100, position 95 and step 10, 105 wraps to 5; a step of -10
    // from 3 gives 93.
    if (p < m_nMin)
      p = m_nMax - std::llabs(m_nMin - p);
    else if (p > m_nMax)
      p = m_nMin + std::llabs(p - m_nMax);
    return SetPosition(p);
  });
  Map().Message(PBM_SETBARCOLOR,
                [this](WPARAM, LPARAM l) { return Store(m_crBarClr, static_cast<COLORREF>(l)); });
  Map().Message(PBM_SETBKCOLOR,
                [this](WPARAM, LPARAM l) { return Store(m_crBgClr, static_cast<COLORREF>(l)); });
  Map().Message(PBM_SETTEXTCOLOR,
                [this](WPARAM, LPARAM l) { return Store(m_crTextClr, static_cast<COLORREF>(l)); });
  Map().Message(PBM_SETTEXTBKCOLOR,
                [this](WPARAM, LPARAM l) { return Store(m_crTextOverBarClr, static_cast<COLORREF>(l)); });
  // CLR_DEFAULT, the start value of every colour, is reported as the matching system colour.
  Map().Message(PBM_GETBKCOLOR,
                [this](WPARAM, LPARAM) -> LRESULT { return Resolve(m_crBgClr, COLOR_BTNFACE); });
  Map().Message(PBM_GETBARCOLOR,
                [this](WPARAM, LPARAM) -> LRESULT { return Resolve(m_crBarClr, COLOR_HIGHLIGHT); });
  Map().Message(PBM_GETTEXTCOLOR,
                [this](WPARAM, LPARAM) -> LRESULT { return Resolve(m_crTextClr, COLOR_WINDOWTEXT); });
  Map().Message(PBM_GETTEXTBKCOLOR,
                [this](WPARAM, LPARAM) -> LRESULT { return Resolve(m_crTextOverBarClr, COLOR_WINDOW); });
  Map().Message(PBM_SETSHOWPERCENT,
                [this](WPARAM w, LPARAM) { return Store(m_bShowPercent, static_cast<int>(w)); });
  Map().Message(PBM_ALIGNTEXT, [this](WPARAM w, LPARAM) { return Store(m_nTextAlign, static_cast<int>(w)); });
  Map().Message(PBM_SETMARQUEEOPTIONS, [this](WPARAM w, LPARAM) -> LRESULT {
    m_nMarqueeSize = static_cast<int>(w);
    Redraw();
    return m_nMarqueeSize;
  });
  // Switching the marquee either way also turns the percentage off. LPARAM is the timer interval
  // in milliseconds.
  Map().Message(PBM_SETMARQUEE, [this](WPARAM w, LPARAM l) -> LRESULT {
    m_bShowPercent = 0;
    if (m_hWnd) {
      if (w) {
        m_hWnd->style |= PBS_MARQUEE;
        SetTimer(kMarqueeTimer, static_cast<UINT>(l));
      } else {
        KillTimer(kMarqueeTimer);
        m_hWnd->style &= ~PBS_MARQUEE;
      }
    }
    Redraw();
    return static_cast<LRESULT>(w);
  });
  Map().Message(WM_TIMER, [this](WPARAM w, LPARAM) -> LRESULT {
    if (w == kMarqueeTimer) MarqueeStep();
    return 0;
  });
}

CTextProgressCtrl::~CTextProgressCtrl() = default;

template <typename T>
LRESULT CTextProgressCtrl::Store(T& field, T value) {
  T old = std::exchange(field, value);
  Redraw();
  return static_cast<LRESULT>(old);
}

COLORREF CTextProgressCtrl::Resolve(COLORREF color, int systemColor) const {
  return color == CLR_DEFAULT ? GetSysColor(systemColor) : color;
}

ProgressState CTextProgressCtrl::State() const {
  uint32_t style = GetStyle();
  return ProgressState{m_nMin,        m_nMax, m_nPos, (style & PBS_VERTICAL) != 0, (style & PBS_MARQUEE) != 0,
                       m_nMarqueeSize};
}

// Returns the old position. For example, with range 0 to 100 and no marquee, 150 becomes 100 and
// -5 becomes 0.
LRESULT CTextProgressCtrl::SetPosition(long long position) {
  int old = m_nPos;
  if (position < m_nMin) position = m_nMin;
  int limit = ProgressPositionLimit(State());
  if (position > limit) position = limit;
  m_nPos = ClampToInt(position);
  Redraw();
  return old;
}

// Turns before stepping: moving forward at or past the limit switches to -1, and moving back at or
// below the lower bound switches to 1. The step then goes through PBM_SETPOS and its clamping.
void CTextProgressCtrl::MarqueeStep() {
  int limit = ProgressPositionLimit(State());
  if (MarqueeDirection == 1 && m_nPos >= limit)
    MarqueeDirection = -1;
  else if (MarqueeDirection == -1 && m_nPos <= m_nMin)
    MarqueeDirection = 1;
  SendMessage(PBM_SETPOS, static_cast<WPARAM>(ClampToInt(static_cast<long long>(m_nPos) + MarqueeDirection)));
}

void CTextProgressCtrl::Redraw() { RedrawWindow(RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW); }
