#include "platform/ui/data_exchange.h"

#include <errno.h>
#include <gtest/gtest.h>

#include "platform/ui/app.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_box.h"
#include "platform/ui/user_input.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

class Form : public CDialog {
 public:
  Form() : CDialog(9001) {}
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, 100, edit);
    DDX_Text(dx, 100, text);
    DDV_MaxChars(dx, text, 10);
    DDX_Text(dx, 101, number);
    DDX_Radio(dx, 110, first);
    DDX_Radio(dx, 120, second);
    DDX_Check(dx, 130, tick);
    DDX_CBString(dx, 140, choice);
    DDX_CBString(dx, 150, label);
  }
  CEdit edit;
  std::string text = "hello";
  int number = 42;
  int first = 2;
  int second = -1;
  int tick = 1;
  std::string choice = "[0] ETOK";
  std::string label = "never written";
};

class DataExchangeTest : public UiTest {
 protected:
  void SetUp() override {
    RegisterTestTemplate();
    ASSERT_TRUE(form.CreateFromTemplate(nullptr));
    auto* combo = static_cast<CComboBox*>(form.GetDlgItem(140));
    for (const char* s : {"file", "[0] eToken", "[1] eToken Pro"}) combo->AddString(s);
    form.ShowWindow(SW_SHOW);
  }
  void TearDown() override {
    form.DestroyWindow();
    UiTest::TearDown();
  }
  Form form;
};

TEST_F(DataExchangeTest, LoadingSetsEveryControl) {
  ASSERT_TRUE(form.UpdateData(FALSE));
  EXPECT_EQ(form.edit.m_hWnd, form.m_hWnd->Child(100));  // bound once, on the first exchange
  EXPECT_EQ(form.GetDlgItemText(100), "hello");
  EXPECT_EQ(form.edit.GetLimitText(), 10);
  EXPECT_EQ(form.GetDlgItemText(101), "42");
  EXPECT_EQ(form.GetCheckedRadioButton(110, 113), 113);  // index 2 skips the edit between
  EXPECT_EQ(form.GetCheckedRadioButton(120, 121), 0);
  EXPECT_EQ(form.IsDlgButtonChecked(130), 1u);
  // By text: the first entry that begins with it, ignoring case; a label stays as it is.
  EXPECT_EQ(static_cast<CComboBox*>(form.GetDlgItem(140))->GetCurSel(), 1);
  EXPECT_EQ(form.GetDlgItemText(150), "label");
}

TEST_F(DataExchangeTest, SavingReadsEveryControl) {
  ASSERT_TRUE(form.UpdateData(FALSE));
  ASSERT_TRUE(UserType(form.m_hWnd->Child(100), "world"));
  ASSERT_TRUE(UserType(form.m_hWnd->Child(101), "-7"));
  form.SetDlgItemText(101, " -7 ");
  ASSERT_TRUE(UserClick(form.m_hWnd->Child(110)));
  ASSERT_TRUE(UserClick(form.m_hWnd->Child(121)));
  ASSERT_TRUE(UserClick(form.m_hWnd->Child(130)));
  ASSERT_TRUE(UserSelect(form.m_hWnd->Child(140), 2));
  ASSERT_TRUE(form.UpdateData(TRUE));
  EXPECT_EQ(form.text, "world");
  EXPECT_EQ(form.number, -7);
  EXPECT_EQ(form.first, 0);
  EXPECT_EQ(form.second, 1);
  EXPECT_EQ(form.tick, 0);
  EXPECT_EQ(form.choice, "[1] eToken Pro");
  EXPECT_EQ(form.label, "label");
}

TEST_F(DataExchangeTest, RadioGroupWithNothingCheckedSavesMinusOne) {
  form.first = -1;
  ASSERT_TRUE(form.UpdateData(FALSE));
  EXPECT_EQ(form.GetCheckedRadioButton(110, 113), 0);
  form.first = 5;
  ASSERT_TRUE(form.UpdateData(TRUE));
  EXPECT_EQ(form.first, -1);
}

TEST_F(DataExchangeTest, ABadIntegerShowsTheFrameworksMessageAndStops) {
  for (const char* bad : {"", "12x", "x", "99999999999"}) {
    ASSERT_TRUE(form.UpdateData(FALSE));
    form.SetDlgItemText(101, bad);
    form.first = 7;
    ui.AnswerBox("Enter an integer.", IDOK);
    EXPECT_FALSE(form.UpdateData(TRUE)) << bad;
    EXPECT_EQ(form.number, 42) << bad;
    EXPECT_EQ(form.first, 7) << "the exchange stops at the failing control";
  }
}

// The framework's own box has no caption of its own: it shows the program's name, as
// every box without one does.
TEST_F(DataExchangeTest, TheFrameworksBoxIsCaptionedWithTheProgramsName) {
  for (const char* appName : {"", "Trovax"}) {
    CWinApp app(*appName ? appName : nullptr);
    ASSERT_TRUE(form.UpdateData(FALSE));
    form.SetDlgItemText(101, "");
    ui.AnswerBox("Enter an integer.", IDOK);
    EXPECT_FALSE(form.UpdateData(TRUE));
    EXPECT_EQ(ui.Boxes().back().caption, *appName ? appName : program_invocation_short_name);
    EXPECT_EQ(ui.Boxes().back().type & MB_ICONMASK, MB_ICONWARNING);
  }
  ui.AnswerBox("text", IDOK);
  MessageBoxA(nullptr, "text", "Own caption", MB_OK);
  EXPECT_EQ(ui.Boxes().back().caption, "Own caption");
}

TEST_F(DataExchangeTest, TooLongTextFailsWithTheLimitInTheMessage) {
  ASSERT_TRUE(form.UpdateData(FALSE));
  form.SetDlgItemText(100, "eleven char");
  ui.AnswerBox("Enter no more than 10 characters.", IDOK);
  EXPECT_FALSE(form.UpdateData(TRUE));
  form.SetDlgItemText(100, "ten chars!");
  EXPECT_TRUE(form.UpdateData(TRUE));
  EXPECT_EQ(form.text, "ten chars!");
}

TEST_F(DataExchangeTest, FrameworkMessagesFollowTheLanguage) {
  SetDialogLanguage("ru");
  ASSERT_TRUE(form.UpdateData(FALSE));
  form.SetDlgItemText(101, "abc");
  ui.AnswerBox("Введите целое число.", IDOK);
  EXPECT_FALSE(form.UpdateData(TRUE));
  SetDialogLanguage("en");
}

}  // namespace
