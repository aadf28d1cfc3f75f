/*
 * Checks a progress control's drawing in two layers. First, the pure layout functions are given a
 * rectangle 200 by 20 inside a two-pixel edge; they must return the before, bar and after parts,
 * the text position and the text itself. Then a CTextProgressCtrl attached to a recorded window is
 * painted, and its recorded fills and text draws are checked. The fixture attaches before each
 * test and detaches after it, and each painting test sets colours, style, range or position before
 * it calls Paint.
 */
#include <gtest/gtest.h>

#include <climits>

#include "app/drawing/text_progress_ctrl.h"
#include "platform/ui/window_tree.h"
#include "tests/app/drawing/drawing_fixture.h"

namespace {

// One row per state, holding the three parts expected from laying that state out in the 200 by 20
// inside; an empty CRect means the part is not drawn.
struct LayoutCase {
  const char* name;
  ProgressState state;
  CRect before, bar, after;
};

TEST(ProgressLayout, PartsFollowTheStyleAndStayInsideTheEdge) {
  const CRect in{2, 2, 202, 22};  // 200 by 20 inside the edge
  // For a marquee, a block of 20 at position 60 covers 40 to 60 of 100, which is 80 to 120 pixels,
  // shifted by the edge to 82..122. At 10 the block would start at -10, so it is cut at 2; at 110
  // it runs out at the far edge. Vertical rows count from the bottom, so 25 of 100 is 5 of 20
  // pixels, giving 17..22. The INT_MAX row expects the parts of a block cut at the start, ending
  // at 50.
  const LayoutCase cases[] = {
      {"half way", {0, 100, 50}, {}, {2, 2, 102, 22}, {102, 2, 202, 22}},
      {"empty", {0, 100, 0}, {}, {}, {2, 2, 202, 22}},
      {"full", {0, 100, 100}, {}, {2, 2, 202, 22}, {}},
      {"offset bounds", {-50, 50, 0}, {}, {2, 2, 102, 22}, {102, 2, 202, 22}},
      {"position left beyond a narrowed range", {0, 10, 40}, {}, {2, 2, 202, 22}, {}},
      {"marquee block in the middle",
       {0, 100, 60, false, true, 20},
       {2, 2, 82, 22},
       {82, 2, 122, 22},
       {122, 2, 202, 22}},
      {"marquee block cut at the start", {0, 100, 10, false, true, 20}, {}, {2, 2, 22, 22}, {22, 2, 202, 22}},
      {"marquee block running out", {0, 100, 110, false, true, 20}, {2, 2, 182, 22}, {182, 2, 202, 22}, {}},
      {"vertical rises from the bottom", {0, 100, 25, true}, {}, {2, 17, 202, 22}, {2, 2, 202, 17}},
      {"vertical marquee", {0, 100, 50, true, true, 20}, {2, 16, 202, 22}, {2, 12, 202, 16}, {2, 2, 202, 12}},
      {"a marquee size that would overflow",
       {0, 100, 50, false, true, INT_MAX},
       {},
       {2, 2, 102, 22},
       {102, 2, 202, 22}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProgressParts p = LayOutProgress(in, c.state);
    EXPECT_EQ(p.before, c.before);
    EXPECT_EQ(p.bar, c.bar);
    EXPECT_EQ(p.after, c.after);
  }
}

TEST(ProgressLayout, TextIsPlacedByAlignmentAcrossAndAlongTheBar) {
  const CRect in{2, 2, 202, 22};
  const CSize text{30, 12};
  // The expected origins keep 2 pixels from each end, counting the far end from its last pixel:
  // across, 2 + 2 = 4 and 202 - 1 - 2 - 30 = 169, and centred, 2 + (200 - 30) / 2 = 87. Turned
  // text runs upward from its origin, so alignment 0 starts at 22 - 1 - 2 = 19, the centred one at
  // 2 + (20 + 30) / 2 = 27, and alignment 2 at 2 + 2 + 30 = 34. Across the bar, x centres the
  // 12-pixel height: 2 + (200 - 12) / 2 = 96.
  struct {
    bool vertical;
    int alignment;
    CPoint at;
  } cases[] = {
      {false, 0, {4, 6}},  {false, 1, {87, 6}}, {false, 2, {169, 6}},
      {true, 0, {96, 19}}, {true, 1, {96, 27}}, {true, 2, {96, 34}},
  };
  for (const auto& c : cases) {
    CPoint at = PlaceProgressText(in, text, c.vertical, c.alignment);
    EXPECT_EQ(at.x, c.at.x) << c.vertical << c.alignment;
    EXPECT_EQ(at.y, c.at.y) << c.vertical << c.alignment;
  }
}

// Percentages round to the nearest whole number, so 0.996 gives 100 and 0.334 gives 33. With the
// percentage off only the window text is shown, so an empty window text gives an empty string.
TEST(ProgressLayout, TextIsTheWindowTextAndTheRoundedPercentage) {
  EXPECT_EQ(ProgressText("", true, 0.5), "50%");
  EXPECT_EQ(ProgressText("Done ", true, 0.996), "Done 100%");
  EXPECT_EQ(ProgressText("Done ", true, 0.334), "Done 33%");
  EXPECT_EQ(ProgressText("Busy", false, 0.5), "Busy");
  EXPECT_EQ(ProgressText("", false, 0.5), "");
}

// Each painting test works on a CTextProgressCtrl attached in SetUp to the window Item(200) gives,
// which is detached in TearDown before the base fixture ends; Paint records one painting of that
// window into a fresh Recorder.
class ProgressPaint : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    bar.Attach(Item(200));
  }
  void TearDown() override {
    bar.Detach();
    DrawingTest::TearDown();
  }
  Recorder Paint() {
    Recorder r;
    PaintWindow(bar.m_hWnd, r);
    return r;
  }
  CTextProgressCtrl bar;
};

TEST_F(ProgressPaint, HalfWayBarShowsItsPercentageInBothTextColours) {
  (void)bar.SendMessage(PBM_SETBARCOLOR, 0, RGB(0, 0, 200));
  (void)bar.SendMessage(PBM_SETBKCOLOR, 0, RGB(250, 250, 250));
  (void)bar.SendMessage(PBM_SETTEXTCOLOR, 0, RGB(10, 10, 10));
  (void)bar.SendMessage(PBM_SETTEXTBKCOLOR, 0, RGB(255, 255, 0));
  bar.SetPos(50);
  Recorder r = Paint();

  // The bar fills 100 of the 200 pixels inside its two-pixel edge.
  auto filled = [&](const CRect& rect, COLORREF color) {
    for (const auto& f : r.fills) {
      if (f.rect == rect && f.color == color) return true;
    }
    return false;
  };
  EXPECT_TRUE(filled(CRect{2, 2, 102, 22}, RGB(0, 0, 200)));
  EXPECT_TRUE(filled(CRect{102, 2, 202, 22}, RGB(250, 250, 250)));

  // The percentage is drawn twice, once clipped to each part, so the text changes colour where it
  // crosses the end of the bar: the text colour over the background and the text background colour
  // over the bar.
  ASSERT_EQ(r.texts.size(), 2u);
  for (const TextOp& t : r.texts) {
    EXPECT_EQ(t.text, "50%");
    EXPECT_EQ(t.x, 2 + (200 - 18) / 2);  // centred: three characters of 6 pixels
    EXPECT_TRUE(t.clipped);
    EXPECT_EQ(t.font.lfEscapement, 0);
  }
  EXPECT_EQ(r.texts[0].color, RGB(10, 10, 10));
  EXPECT_EQ(r.texts[0].clip, (CRect{102, 2, 202, 22}));
  EXPECT_EQ(r.texts[1].color, RGB(255, 255, 0));
  EXPECT_EQ(r.texts[1].clip, (CRect{2, 2, 102, 22}));
  // Nothing falls outside the control.
  for (const auto& f : r.fills) {
    EXPECT_GE(f.rect.left, 0);
    EXPECT_LE(f.rect.right, 204);
    EXPECT_LE(f.rect.bottom, 24);
  }
}

// Equal bounds (5, 5) and reversed ones (9, 2) both count as an empty range, and painting then
// draws neither fills nor text.
TEST_F(ProgressPaint, AnEmptyRangePaintsNothing) {
  bar.SetRange(5, 5);
  EXPECT_TRUE(Paint().fills.empty());
  bar.SetRange(9, 2);
  Recorder r = Paint();
  EXPECT_TRUE(r.fills.empty());
  EXPECT_TRUE(r.texts.empty());
}

TEST_F(ProgressPaint, VerticalBarDrawsItsTextTurnedWithACopyOfTheFont) {
  // The vertical style is set on the window itself before painting, and the font is described by
  // hand so that the face of its turned copy can be checked.
  Item(200)->style |= PBS_VERTICAL;
  LOGFONT desc;
  desc.lfHeight = -12;
  desc.lfFaceName = "Sans";
  CFont font;
  font.CreateFontIndirect(&desc);
  bar.SetFont(&font);
  bar.SetPos(100);
  Recorder r = Paint();
  ASSERT_TRUE(bar.VerticalFont().IsCreated());
  // Escapement and orientation are in tenths of a degree, so 900 turns the copy a quarter turn;
  // the face name shows it was copied from the font that was set.
  EXPECT_EQ(bar.VerticalFont().Description().lfEscapement, 900);
  EXPECT_EQ(bar.VerticalFont().Description().lfOrientation, 900);
  EXPECT_EQ(bar.VerticalFont().Description().lfFaceName, "Sans");
  ASSERT_EQ(r.texts.size(), 1u);  // a full bar: nothing before or after it
  EXPECT_EQ(r.texts[0].text, "100%");
  EXPECT_EQ(r.texts[0].font.lfEscapement, 900);
  // No colours were set, so the text over the bar takes the system window colour.
  EXPECT_EQ(r.texts[0].color, GetSysColor(COLOR_WINDOW));
}

TEST_F(ProgressPaint, MarqueeTurnsThePercentageOffAndPaintsTheBlock) {
  bar.SetWindowText("Wait");
  // At position 60 the block lies at 82..122, the same as the marquee layout row with a block of
  // 20, and it is filled in the highlight colour; the window text is drawn without a percentage.
  bar.SetMarquee(TRUE, 50);
  bar.SetPos(60);
  Recorder r = Paint();
  ASSERT_FALSE(r.texts.empty());
  EXPECT_EQ(r.texts[0].text, "Wait");
  bool block = false;
  for (const auto& f : r.fills)
    block = block || (f.rect == CRect{82, 2, 122, 22} && f.color == GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_TRUE(block);
  // The marquee is turned off again before TearDown detaches the control.
  bar.SetMarquee(FALSE, 0);
}

}  // namespace
