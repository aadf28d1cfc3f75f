/*
 * Checks XCMemDC, a drawing context that gathers drawing and hands it to its target when it goes.
 * Painter paints through one on its own paint context, and MemDcTest attaches it to control 310,
 * made 40 by 20 pixels, and collects what reaches the screen in a Recorder through PaintWindow.
 * The tests cover the background fill and its colour, cutting to the painted rectangle, drawing
 * straight onto a printer's context, and a missing target.
 */
#include "app/drawing/mem_dc.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/ui/window_tree.h"
#include "tests/app/drawing/drawing_fixture.h"

namespace {

// Paints through an XCMemDC on its window's paint context, and notes how much of the
// drawing had reached the screen before the memory context went.
class Painter : public CWnd {
 public:
  void OnPaint() override {
    CPaintDC paint(this);
    paint.SetBkColor(RGB(1, 2, 3));
    {
      XCMemDC dc(&paint, rect ? &*rect : nullptr);
      dc.FillSolidRect(CRect{10, 5, 30, 15}, RGB(200, 0, 0));
      dc.FillSolidRect(CRect{-50, -50, 5, 5}, RGB(0, 200, 0));  // partly outside
      dc.SetTextColor(RGB(0, 0, 9));
      dc.SetBkMode(TRANSPARENT);
      dc.ExtTextOut(12, 6, 0, nullptr, "hi");
      // Counted while dc is still alive, so 0 means none of the drawing had reached the sink yet.
      reachedWhileDrawing = sink ? sink->fills.size() + sink->texts.size() : 0;
    }
  }
  std::optional<CRect> rect;
  Recorder* sink = nullptr;
  // Starts at 99 so that a 0 can only come from OnPaint having run and counted.
  size_t reachedWhileDrawing = 99;
};

class MemDcTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    Item(310)->rect = CRect{0, 0, 40, 20};
    painter.Attach(Item(310));
  }
  void TearDown() override {
    // The painter must let go of the window before DrawingTest::TearDown destroys the dialog.
    painter.Detach();
    DrawingTest::TearDown();
  }
  Recorder Paint(HWND w) {
    Recorder r;
    // The sink is set only while the paint runs, because r is local and is returned by value.
    painter.sink = &r;
    PaintWindow(w, r);
    painter.sink = nullptr;
    return r;
  }
  Painter painter;
};

TEST_F(MemDcTest, DrawingReachesTheScreenInOneCopyWhenTheContextGoes) {
  Recorder r = Paint(Item(310));
  EXPECT_EQ(painter.reachedWhileDrawing, 0u);
  ASSERT_EQ(r.fills.size(), 3u);
  // A control's background is the target's background colour.
  EXPECT_EQ(r.fills[0].rect, (CRect{0, 0, 40, 20}));
  EXPECT_EQ(r.fills[0].color, RGB(1, 2, 3));
  EXPECT_EQ(r.fills[1].rect, (CRect{10, 5, 30, 15}));
  // The green square (-50, -50)-(5, 5), cut to the window's (0, 0)-(40, 20), leaves (0, 0)-(5, 5).
  EXPECT_EQ(r.fills[2].rect, (CRect{0, 0, 5, 5}));  // cut to the painted rectangle
  ASSERT_EQ(r.texts.size(), 1u);
  EXPECT_EQ(r.texts[0].x, 12);
  EXPECT_EQ(r.texts[0].y, 6);
  EXPECT_TRUE(r.texts[0].clipped);
  EXPECT_EQ(r.texts[0].clip, (CRect{0, 0, 40, 20}));
}

TEST_F(MemDcTest, APartOfTheWindowIsPaintedWhereItLies) {
  painter.rect = CRect{8, 4, 20, 12};
  Recorder r = Paint(Item(310));
  ASSERT_EQ(r.fills.size(), 2u);  // the green square lies wholly outside
  EXPECT_EQ(r.fills[0].rect, (CRect{8, 4, 20, 12}));
  // The red square (10, 5)-(30, 15), cut to (8, 4)-(20, 12), gives (10, 5)-(20, 12). The green one
  // ends at x = 5, left of 8.
  EXPECT_EQ(r.fills[1].rect, (CRect{10, 5, 20, 12}));
  ASSERT_EQ(r.texts.size(), 1u);
  EXPECT_EQ(r.texts[0].clip, (CRect{8, 4, 20, 12}));
}

TEST_F(MemDcTest, ADialogIsFilledWithTheFaceColour) {
  // The painter is reattached to 310 at the end so that TearDown's Detach still has a window.
  painter.Detach();
  CDialog other(kDrawingTemplate);
  ASSERT_TRUE(other.CreateFromTemplate(nullptr));
  Painter p;
  p.Attach(other.m_hWnd);
  Recorder r;
  PaintWindow(other.m_hWnd, r);
  ASSERT_FALSE(r.fills.empty());
  EXPECT_EQ(r.fills[0].color, GetSysColor(COLOR_BTNFACE));
  p.Detach();
  other.DestroyWindow();
  painter.Attach(Item(310));
}

TEST(MemDc, APrintersContextIsDrawnOnDirectly) {
  Recorder r;
  CDC printer(&r);
  printer.m_bPrinting = TRUE;
  printer.SetBkColor(RGB(4, 5, 6));
  const CRect page{0, 0, 100, 50};
  {
    XCMemDC dc(&printer, &page);
    EXPECT_FALSE(dc.DrawsToMemory());
    EXPECT_TRUE(dc.IsPrinting());
    dc.FillSolidRect(CRect{1, 1, 2, 2}, RGB(9, 9, 9));
    // Both fills are already in the sink while dc is alive, so nothing waits for the context to
    // go.
    EXPECT_EQ(r.fills.size(), 2u);  // the background and the square, at once
  }
  EXPECT_EQ(r.fills.size(), 2u);
  EXPECT_EQ(r.fills[0].color, RGB(4, 5, 6));
}

TEST(MemDc, NoTargetDrawsNothing) {
  XCMemDC dc(nullptr);
  dc.FillSolidRect(CRect{0, 0, 5, 5}, 0);
  EXPECT_FALSE(dc.DrawsToMemory());
}

}  // namespace
