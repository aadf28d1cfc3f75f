#include "app/drawing/dialog_expander.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/app/drawing/drawing_fixture.h"

namespace {

// Fake rectangles (pixels in the dialog's client area):
//   frame 300   (10, 100)-(210, 200)
//   label 301   (20, 120)-(60, 130)      inside
//   edit  302   (70, 120)-(150, 200)     inside, touching the bottom edge
//   button 303  (160, 100)-(200, 120)    the expand button on the frame's edge
//   label 310   (10, 230)-(60, 240)      below, 30 pixels down
//   button 311  (10, 212)-(60, 228)      below, 12 pixels down
//   bar 200     (10, 10)-(210, 30)       above
class ExpanderTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    Item(300)->rect = CRect{10, 100, 210, 200};
    Item(301)->rect = CRect{20, 120, 60, 130};
    Item(302)->rect = CRect{70, 120, 150, 200};
    Item(303)->rect = CRect{160, 100, 200, 120};
    Item(310)->rect = CRect{10, 230, 60, 240};
    Item(311)->rect = CRect{10, 212, 60, 228};
    Item(200)->rect = CRect{10, 10, 210, 30};
    dlg.m_hWnd->rect = CRect{100, 100, 340, 350};
  }
  bool In(const std::vector<HWND>& list, int id) {
    return std::find(list.begin(), list.end(), Item(id)) != list.end();
  }
  DialogExpander ex;
};

TEST_F(ExpanderTest, WithAButtonTheSectionFoldsUpToTheButton) {
  ASSERT_TRUE(ex.Init(&dlg, 303, 300));
  EXPECT_EQ(ex.HeightDifference(), 100 - 20);
  for (int id : {303, 300, 301, 302}) EXPECT_TRUE(In(ex.Section(), id)) << id;
  for (int id : {310, 311}) EXPECT_TRUE(In(ex.Below(), id)) << id;
  EXPECT_FALSE(In(ex.Section(), 200));
  EXPECT_FALSE(In(ex.Below(), 200));

  ex.Expand(false, &dlg);
  EXPECT_FALSE(ex.IsExpanded());
  EXPECT_TRUE(Item(303)->visible);  // the button stays to open it again
  for (int id : {300, 301, 302}) EXPECT_FALSE(Item(id)->visible) << id;
  EXPECT_EQ(Item(310)->rect, (CRect{10, 150, 60, 160}));
  EXPECT_EQ(Item(311)->rect, (CRect{10, 132, 60, 148}));
  EXPECT_EQ(Item(200)->rect, (CRect{10, 10, 210, 30}));
  EXPECT_EQ(dlg.m_hWnd->rect, (CRect{100, 100, 340, 270}));

  // Asking for the state it is in changes nothing.
  ex.Expand(false, &dlg);
  EXPECT_EQ(Item(310)->rect, (CRect{10, 150, 60, 160}));
  EXPECT_EQ(dlg.m_hWnd->rect, (CRect{100, 100, 340, 270}));

  ex.Expand(true, &dlg);
  for (int id : {300, 301, 302}) EXPECT_TRUE(Item(id)->visible) << id;
  EXPECT_EQ(Item(310)->rect, (CRect{10, 230, 60, 240}));
  EXPECT_EQ(dlg.m_hWnd->rect, (CRect{100, 100, 340, 350}));
}

TEST_F(ExpanderTest, WithoutAButtonTheGapToTheNearestControlBelowGoesToo) {
  ASSERT_TRUE(ex.Init(&dlg, 0, 300));
  EXPECT_EQ(ex.HeightDifference(), 100 + 12);
  // Without a button named, the one on the frame's edge is just another control inside.
  EXPECT_TRUE(In(ex.Section(), 303));
  ex.Expand(false, &dlg);
  EXPECT_EQ(Item(311)->rect, (CRect{10, 100, 60, 116}));
  EXPECT_FALSE(Item(303)->visible);
}

TEST_F(ExpanderTest, AMissingFrameOrButtonIsRefusedAndTouchesNothing) {
  EXPECT_FALSE(ex.Init(&dlg, 303, 999));
  EXPECT_FALSE(ex.Init(&dlg, 998, 300));
  EXPECT_FALSE(ex.Init(nullptr, 303, 300));
  ex.Expand(false, nullptr);
  ex.Expand(true, &dlg);
  EXPECT_EQ(dlg.m_hWnd->rect, (CRect{100, 100, 340, 350}));
}

}  // namespace
