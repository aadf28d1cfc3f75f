// A progress bar that paints itself, with a text over the bar (by default the
// percentage), colours of its own, vertical text, and a marquee mode in which a block
// sweeps back and forth.
#pragma once

#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"

// The standard progress-bar messages and styles.
inline constexpr UINT PBM_SETRANGE = WM_USER + 1;
inline constexpr UINT PBM_SETPOS = WM_USER + 2;
inline constexpr UINT PBM_DELTAPOS = WM_USER + 3;
inline constexpr UINT PBM_SETSTEP = WM_USER + 4;
inline constexpr UINT PBM_STEPIT = WM_USER + 5;
inline constexpr UINT PBM_SETRANGE32 = WM_USER + 6;
inline constexpr UINT PBM_GETRANGE = WM_USER + 7;
inline constexpr UINT PBM_GETPOS = WM_USER + 8;
inline constexpr UINT PBM_SETBARCOLOR = WM_USER + 9;
inline constexpr UINT PBM_SETMARQUEE = WM_USER + 10;
inline constexpr UINT PBM_GETBKCOLOR = WM_USER + 14;
inline constexpr UINT PBM_GETBARCOLOR = WM_USER + 15;
inline constexpr UINT PBM_SETSTATE = WM_USER + 16;
inline constexpr WPARAM PBST_ERROR = 2;
inline constexpr UINT PBM_SETBKCOLOR = 0x2001;
// This control's own.
inline constexpr UINT PBM_SETTEXTCOLOR = WM_USER + 102;
inline constexpr UINT PBM_GETTEXTCOLOR = WM_USER + 103;
inline constexpr UINT PBM_SETTEXTBKCOLOR = WM_USER + 104;
inline constexpr UINT PBM_GETTEXTBKCOLOR = WM_USER + 105;
inline constexpr UINT PBM_SETSHOWPERCENT = WM_USER + 106;
inline constexpr UINT PBM_ALIGNTEXT = WM_USER + 107;
inline constexpr UINT PBM_SETMARQUEEOPTIONS = WM_USER + 108;

inline constexpr UINT WM_ERASEBKGND = 0x0014;

inline constexpr uint32_t PBS_SMOOTH = 0x01;
inline constexpr uint32_t PBS_VERTICAL = 0x04;
inline constexpr uint32_t PBS_MARQUEE = 0x08;

inline constexpr COLORREF CLR_DEFAULT = 0xFF000000;

struct PBRANGE {
  int iLow;
  int iHigh;
};

// The marquee's direction, 1 or -1, shared by every bar of the process.
extern int MarqueeDirection;

// Where the three parts of a bar lie inside its edge. An absent part is empty.
struct ProgressParts {
  CRect before, bar, after;
};

struct ProgressState {
  int lower = 0, upper = 100, position = 0;
  bool vertical = false;
  bool marquee = false;
  int marqueeSize = 20;
};

// position / (upper - lower) from the lower bound; 0 for an empty range.
double ProgressFraction(const ProgressState& state);
ProgressParts LayOutProgress(const CRect& inside, const ProgressState& state);
// The window text, followed by the rounded percentage when `showPercent`.
std::string ProgressText(const std::string& windowText, bool showPercent, double fraction);
// The text's top-left corner (before turning, for vertical text) for alignment 0
// (start), 1 (centre) or 2 (end).
CPoint PlaceProgressText(const CRect& inside, CSize text, bool vertical, int alignment);
// The highest position the bar takes: the upper bound, or in marquee style far enough
// past it for the block to leave the bar.
int ProgressPositionLimit(const ProgressState& state);

class CTextProgressCtrl : public CProgressCtrl {
 public:
  CTextProgressCtrl();
  ~CTextProgressCtrl() override;

  // The font the text is drawn with (null: the parent dialog's).
  void SetFont(CFont* font) { m_pFont = font; }

  // The standard operations, through the messages.
  void SetRange(int low, int high) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(low), high); }
  int SetPos(int position) {
    return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(position)));
  }
  int GetPos() { return static_cast<int>(SendMessage(PBM_GETPOS)); }
  int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
  int SetStep(int step) { return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(step))); }
  BOOL SetMarquee(BOOL on, UINT interval) {
    return static_cast<BOOL>(SendMessage(PBM_SETMARQUEE, static_cast<WPARAM>(on), interval));
  }

  void Redraw();
  void CreateVerticalFont();
  void OnPaint() override;

  const CFont& VerticalFont() const { return m_VerticalFont; }
  ProgressState State() const;

 private:
  LRESULT SetPosition(long long position);
  void MarqueeStep();
  COLORREF Resolve(COLORREF color, int systemColor) const;
  LOGFONT ControlFontDescription() const;
  template <typename T>
  LRESULT Store(T& field, T value);

  int m_bShowPercent = 1;
  CFont m_VerticalFont;
  COLORREF m_crBarClr = CLR_DEFAULT;
  COLORREF m_crBgClr = CLR_DEFAULT;
  COLORREF m_crTextClr = CLR_DEFAULT;
  COLORREF m_crTextOverBarClr = CLR_DEFAULT;
  int m_nTextAlign = 1;
  int m_nPos = 0;
  int m_nStepSize = 10;
  int m_nMin = 0;
  int m_nMax = 100;
  int m_nMarqueeSize = 20;
  CFont* m_pFont = nullptr;
  CFont m_parentFont;
};
