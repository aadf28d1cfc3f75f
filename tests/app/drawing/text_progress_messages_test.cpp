/*
 * Checks that CTextProgressCtrl answers the progress bar messages with the standard bar's return
 * values and limits on position. Each case gets its own control on the bar's window from Fresh,
 * which also clears anything a marquee left behind, including the process-wide MarqueeDirection,
 * so no case leaks into the next. Further tests cover the default colours, the PBRANGE record,
 * which messages repaint, the marquee's tick-by-tick sweep, and the wrapper methods.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

#include "app/drawing/text_progress_ctrl.h"
#include "tests/app/drawing/drawing_fixture.h"

namespace {

struct Msg {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Goes through intptr_t so that a negative int such as -5 arrives as a WPARAM that the control
// reads back as the same negative value.
WPARAM W(int v) { return static_cast<WPARAM>(static_cast<intptr_t>(v)); }

struct MessageCase {
  const char* name;
  std::vector<Msg> before;  // sent first, results ignored
  Msg message;
  LRESULT result;
  int position;  // the position afterwards
};

class ProgressMessages : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    Fresh();
  }
  void TearDown() override {
    held->Detach();
    DrawingTest::TearDown();
  }
  // A new control on the bar's window, with no marquee running.
  void Fresh() {
    // The old control lets go of the window before a new one attaches to it.
    if (held) held->Detach();
    KillWindowTimer(Item(200), 1);
    Item(200)->style &= ~PBS_MARQUEE;
    // MarqueeDirection is shared by every bar, so a sweep that turned back in an earlier case
    // would otherwise reverse this one.
    MarqueeDirection = 1;
    held = std::make_unique<CTextProgressCtrl>();
    held->Attach(Item(200));
  }
  LRESULT Send(const Msg& m) { return held->SendMessage(m.message, m.wParam, m.lParam); }
  std::unique_ptr<CTextProgressCtrl> held;
  CTextProgressCtrl& bar() { return *held; }
};

TEST_F(ProgressMessages, EachMessageAnswersAndLimitsAsTheStandardBarDoes) {
  const Msg marquee{PBM_SETMARQUEE, 1, 30};
  // Worked values: 0x00500002 sets low 2 and high 0x50 = 80, and answers the old 3 and 250 as
  // 0x00FA0003. The default range 0..100 packs to 0x00640000. The default step is 10, so STEPIT
  // from 95 reaches 105 and wraps to 5, while a step of -10 from 5 wraps to 95. A marquee size of
  // 20 on 0..100 raises the limit to 120.
  const MessageCase cases[] = {
      {"SETRANGE answers the old bounds packed",
       {{PBM_SETRANGE32, 3, 250}},
       {PBM_SETRANGE, 0, 0x00500002},
       0x00FA0003,
       0},
      {"SETRANGE32 takes whole ints", {}, {PBM_SETRANGE32, W(-5), 70000}, 0x00640000, 0},
      {"GETRANGE low", {{PBM_SETRANGE32, W(-5), 70000}}, {PBM_GETRANGE, 1, 0}, -5, 0},
      {"GETRANGE high", {{PBM_SETRANGE32, W(-5), 70000}}, {PBM_GETRANGE, 0, 0}, 70000, 0},
      {"SETPOS answers the old position", {{PBM_SETPOS, 40, 0}}, {PBM_SETPOS, 60, 0}, 40, 60},
      {"SETPOS below the range takes the lower bound",
       {{PBM_SETRANGE32, 10, 20}},
       {PBM_SETPOS, W(-3), 0},
       0,
       10},
      {"SETPOS above the range takes the upper bound", {}, {PBM_SETPOS, 101, 0}, 0, 100},
      {"marquee size 20 lets the block run out to 120", {marquee}, {PBM_SETPOS, 120, 0}, 0, 120},
      {"and no further", {marquee}, {PBM_SETPOS, 121, 0}, 0, 120},
      {"DELTAPOS adds", {{PBM_SETPOS, 30, 0}}, {PBM_DELTAPOS, W(-12), 0}, 30, 18},
      {"DELTAPOS cannot overflow", {{PBM_SETPOS, 30, 0}}, {PBM_DELTAPOS, W(INT_MAX), 0}, 30, 100},
      {"SETSTEP answers the old step", {}, {PBM_SETSTEP, 7, 0}, 10, 0},
      {"STEPIT past the upper bound wraps to the start", {{PBM_SETPOS, 95, 0}}, {PBM_STEPIT, 0, 0}, 95, 5},
      {"STEPIT below the lower bound wraps to the end",
       {{PBM_SETSTEP, W(-10), 0}, {PBM_SETPOS, 5, 0}},
       {PBM_STEPIT, 0, 0},
       5,
       95},
      {"a huge step stays inside the range",
       {{PBM_SETSTEP, W(INT_MAX), 0}, {PBM_SETPOS, 50, 0}},
       {PBM_STEPIT, 0, 0},
       50,
       100},
      {"GETPOS", {{PBM_SETPOS, 33, 0}}, {PBM_GETPOS, 0, 0}, 33, 33},
      {"SETMARQUEE answers wParam", {}, {PBM_SETMARQUEE, 1, 50}, 1, 0},
      {"marquee size answers the new size", {}, {PBM_SETMARQUEEOPTIONS, 35, 0}, 35, 0},
      {"a marquee size that would overflow the limit is held",
       {{PBM_SETMARQUEEOPTIONS, W(INT_MAX), 0}, marquee},
       {PBM_SETPOS, W(INT_MAX), 0},
       0,
       INT_MAX},
      {"alignment answers the old one", {}, {PBM_ALIGNTEXT, 2, 0}, 1, 0},
      {"show-percent answers the old flag", {}, {PBM_SETSHOWPERCENT, 0, 0}, 1, 0},
      {"bar colour answers the old value",
       {{PBM_SETBARCOLOR, 0, 0x123456}},
       {PBM_SETBARCOLOR, 0, 0x0000FF},
       0x123456,
       0},
      {"background colour", {}, {PBM_SETBKCOLOR, 0, 0x00FF00}, static_cast<LRESULT>(CLR_DEFAULT), 0},
      {"text colour", {{PBM_SETTEXTCOLOR, 0, 0x111111}}, {PBM_GETTEXTCOLOR, 0, 0}, 0x111111, 0},
      {"text-over-bar colour", {{PBM_SETTEXTBKCOLOR, 0, 0x222222}}, {PBM_SETTEXTBKCOLOR, 0, 0}, 0x222222, 0},
      {"background is never erased", {}, {WM_ERASEBKGND, 0, 0}, TRUE, 0},
  };
  // For each case: a fresh control, then the setup messages, then the answer to the message under
  // test, then the position read back through PBM_GETPOS.
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    for (const Msg& m : c.before) (void)Send(m);
    EXPECT_EQ(Send(c.message), c.result);
    EXPECT_EQ(Send({PBM_GETPOS, 0, 0}), c.position);
  }
}

TEST_F(ProgressMessages, DefaultColoursAreTheSystemsAndGetRangeFillsTheRecord) {
  EXPECT_EQ(static_cast<COLORREF>(Send({PBM_GETBARCOLOR, 0, 0})), GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(static_cast<COLORREF>(Send({PBM_GETBKCOLOR, 0, 0})), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(static_cast<COLORREF>(Send({PBM_GETTEXTCOLOR, 0, 0})), GetSysColor(COLOR_WINDOWTEXT));
  EXPECT_EQ(static_cast<COLORREF>(Send({PBM_GETTEXTBKCOLOR, 0, 0})), GetSysColor(COLOR_WINDOW));
  PBRANGE range{};
  (void)Send({PBM_SETRANGE32, 4, 9});
  // With a PBRANGE pointer in lParam the record is filled. wParam 0 asks for the high bound, so
  // the answer is 9.
  EXPECT_EQ(Send({PBM_GETRANGE, 0, reinterpret_cast<LPARAM>(&range)}), 9);
  EXPECT_EQ(range.iLow, 4);
  EXPECT_EQ(range.iHigh, 9);
}

TEST_F(ProgressMessages, SettersRepaintAndRangeAndStepDoNot) {
  int before = Item(200)->repaints;
  (void)Send({PBM_SETRANGE32, 0, 50});
  (void)Send({PBM_SETSTEP, 5, 0});
  EXPECT_EQ(Item(200)->repaints, before);
  (void)Send({PBM_SETPOS, 5, 0});
  (void)Send({PBM_SETBARCOLOR, 0, 1});
  (void)Send({PBM_SETTEXTCOLOR, 0, 1});
  (void)Send({PBM_ALIGNTEXT, 0, 0});
  // Four setters each add one repaint. The range and the step added none.
  EXPECT_EQ(Item(200)->repaints, before + 4);
}

TEST_F(ProgressMessages, MarqueeSweepsOutAndBackOneUnitATickUntilStopped) {
  (void)Send({PBM_SETRANGE32, 0, 10});
  (void)Send({PBM_SETMARQUEEOPTIONS, 20, 0});
  EXPECT_EQ(Send({PBM_SETMARQUEE, 1, 100}), 1);
  EXPECT_TRUE(bar().GetStyle() & PBS_MARQUEE);
  // The limit is ((20 + 100) * 10 + 0.5) / 100 = 12.
  std::vector<int> seen;
  // Each 100-millisecond tick moves the position by one. It climbs from 1 to the limit 12, then
  // turns back down to 8 after 16 ticks.
  for (int tick = 0; tick < 16; ++tick) {
    AdvanceTimers(100);
    seen.push_back(bar().GetPos());
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 11, 10, 9, 8}));
  EXPECT_EQ(MarqueeDirection, -1);  // shared by every bar of the process

  EXPECT_EQ(Send({PBM_SETMARQUEE, 0, 0}), 0);
  EXPECT_FALSE(bar().GetStyle() & PBS_MARQUEE);
  // With the marquee stopped, a whole second of timers leaves the position at 8.
  AdvanceTimers(1000);
  EXPECT_EQ(bar().GetPos(), 8);
}

TEST_F(ProgressMessages, TheWrappersGoThroughTheMessages) {
  bar().SetRange(0, 20);
  bar().SetStep(15);
  EXPECT_EQ(bar().SetPos(10), 0);
  // StepIt answers the old 10. 10 + 15 = 25 passes the upper bound 20 and wraps to 5.
  EXPECT_EQ(bar().StepIt(), 10);
  EXPECT_EQ(bar().GetPos(), 5);
}

}  // namespace
