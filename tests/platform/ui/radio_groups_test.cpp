#include "platform/ui/radio_groups.h"

#include <gtest/gtest.h>

#include "platform/ui/controls.h"
#include "platform/ui/user_input.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

// The test template's first group is 110, 111, (edit 112), 113; its second 120, 121.
class RadioDialog : public CDialog {
 public:
  RadioDialog() : CDialog(9001) {
    Map().CommandRange(BN_CLICKED, 110, 121, [this] { ++clicks; });
  }
  int clicks = 0;
};

class RadioGroupTest : public UiTest {
 protected:
  void SetUp() override {
    RegisterTestTemplate();
    ASSERT_TRUE(dlg.CreateFromTemplate(nullptr));
    dlg.ShowWindow(SW_SHOW);
  }
  void TearDown() override {
    dlg.DestroyWindow();
    UiTest::TearDown();
  }
  HWND Item(int id) { return dlg.m_hWnd->Child(id); }
  int Checked() { return dlg.GetCheckedRadioButton(110, 113); }
  RadioDialog dlg;
};

TEST_F(RadioGroupTest, GroupsRunFromOneGroupStartToTheNext) {
  std::vector<Window*> first = RadioGroupOf(Item(113));
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0], Item(110));
  EXPECT_EQ(first[2], Item(113));  // past the plain edit
  EXPECT_EQ(RadioGroupOf(Item(121)), (std::vector<Window*>{Item(120), Item(121)}));
  EXPECT_TRUE(RadioGroupOf(Item(100)).empty());
}

TEST_F(RadioGroupTest, TabStopsAtTheCheckedButtonElseTheFirstThatTakesInput) {
  struct Case {
    const char* what;
    int checked;   // 0: none
    int disabled;  // 0: none
    int hidden;    // 0: none
    int stop;
  };
  const Case cases[] = {
      {"none checked", 0, 0, 0, 110},
      {"one checked", 111, 0, 0, 111},
      {"none checked, first disabled", 0, 110, 0, 111},
      {"the checked one hidden", 113, 0, 113, 110},
      {"the checked one disabled", 111, 111, 0, 110},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int id : {110, 111, 113}) {
      dlg.GetDlgItem(id)->EnableWindow(id != c.disabled);
      dlg.GetDlgItem(id)->ShowWindow(id == c.hidden ? SW_HIDE : SW_SHOW);
    }
    dlg.CheckRadioButton(110, 113, c.checked);
    for (int id : {110, 111, 113}) EXPECT_EQ(RadioGroupTabStop(Item(id)), Item(c.stop));
  }
}

TEST_F(RadioGroupTest, ArrowsWalkTheGroupCheckingAsTheyGoAndWrap) {
  ASSERT_EQ(Checked(), 0);
  HWND focus = Item(110);
  struct Step {
    WPARAM key;
    int lands;
  };
  const Step steps[] = {{VK_DOWN, 111}, {VK_RIGHT, 113}, {VK_DOWN, 110}, {VK_UP, 113}, {VK_LEFT, 111}};
  int clicks = 0;
  for (const Step& s : steps) {
    focus = UserKey(focus, s.key);
    ASSERT_EQ(focus, Item(s.lands));
    EXPECT_EQ(Checked(), s.lands);
    EXPECT_EQ(dlg.clicks, ++clicks) << "each move notifies like a click";
  }
  EXPECT_EQ(dlg.GetCheckedRadioButton(120, 121), 0) << "the other group stays as it was";
}

TEST_F(RadioGroupTest, ArrowsSkipButtonsThatTakeNoInputAndLeaveOtherControlsAlone) {
  dlg.GetDlgItem(111)->EnableWindow(FALSE);
  EXPECT_EQ(UserKey(Item(110), VK_DOWN), Item(113));
  EXPECT_EQ(Checked(), 113);
  dlg.GetDlgItem(110)->ShowWindow(SW_HIDE);
  // The only button left: the focus stays and nothing is clicked again.
  int clicks = dlg.clicks;
  EXPECT_EQ(UserKey(Item(113), VK_DOWN), Item(113));
  EXPECT_EQ(dlg.clicks, clicks);
  // An arrow in an edit or on a check box moves nothing.
  EXPECT_EQ(UserKey(Item(100), VK_DOWN), Item(100));
  EXPECT_EQ(UserKey(Item(130), VK_DOWN), Item(130));
  EXPECT_EQ(Checked(), 113);
  EXPECT_EQ(dlg.IsDlgButtonChecked(130), 0u);
}

}  // namespace
