/*
 * Tests the dialog-item helpers on the edit 1002 of a password dialog. LimitFieldLength cuts the
 * edit's text to a number of characters, not bytes, never splits a multi-byte character, and shows
 * one warning box. The box's text is built from resource string 275 with the limit filled in, and
 * it has the caption "Error" and a warning icon. ShowDlgItem and SetDlgItemCaption act on items by
 * id and do nothing for an unknown id or a null dialog.
 */
#include "app/sheet/dialog_items.h"

#include <gtest/gtest.h>

#include "app/sheet/pass_dialog.h"
#include "platform/resources/string_table.h"
#include "platform/ui/user_input.h"
#include "tests/app/app_fixture.h"

namespace {

constexpr int kEdit = 1002;

class DialogItems : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(dialog.CreateFromTemplate(nullptr));
    edit = dialog.GetDlgItem(kEdit);
    ASSERT_NE(edit, nullptr);
  }
  void TearDown() override {
    // EndDialog is called only while the dialog still has a window.
    if (dialog.m_hWnd) dialog.EndDialog(IDCANCEL);
    AppTest::TearDown();
  }
  CPassDialog dialog;
  CWnd* edit = nullptr;
};

TEST_F(DialogItems, LimitFieldLengthCutsToTheLimitAndWarnsOnce) {
  const std::string format = LoadResString(275);  // "Max count symbols for password is %d."
  std::string cyrillic;  // 32 characters, 64 bytes
  // "ж" takes two bytes in UTF-8, so a byte count would cut this text to 16 characters.
  for (int i = 0; i < 32; ++i) cyrillic += "ж";
  struct Case {
    std::string typed;
    std::string left;
    bool warned;
  } cases[] = {
      {std::string(32, 'p'), std::string(32, 'p'), false},
      {std::string(32, 'p') + "q", std::string(32, 'p'), true},
      {std::string(40, 'p'), std::string(32, 'p'), true},
      {cyrillic, cyrillic, false},  // characters are counted, not bytes
      {cyrillic + "ж", cyrillic, true},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The count before each case lets the test demand exactly one new box when a warning is
    // expected and none otherwise.
    const size_t boxesBefore = ui.Boxes().size();
    // The answer is queued before the call, because the box is shown during LimitFieldLength.
    if (c.warned) ui.AnswerBox("Max count symbols for password is 32.", IDOK);
    edit->SetWindowText(c.typed);
    LimitFieldLength(edit, 32, format);
    EXPECT_EQ(edit->GetWindowText(), c.left);
    ASSERT_EQ(ui.Boxes().size(), boxesBefore + (c.warned ? 1 : 0));
    if (c.warned) {
      EXPECT_EQ(ui.Boxes().back().caption, "Error");
      // 0xF0 masks the icon bits of the message-box type.
      EXPECT_EQ(ui.Boxes().back().type & 0xF0, MB_ICONWARNING);
    }
  }
}

TEST_F(DialogItems, LimitFieldLengthNeverSplitsACharacter) {
  edit->SetWindowText("abж");  // the limit falls after the "ж"
  ui.AnswerBox("is 2.", IDOK);
  LimitFieldLength(edit, 2, LoadResString(275));
  EXPECT_EQ(edit->GetWindowText(), "ab");
  edit->SetWindowText("жжж");
  ui.AnswerBox("is 2.", IDOK);
  // "жжж" is 6 bytes; the limit of 2 keeps two whole characters, 4 bytes.
  LimitFieldLength(edit, 2, LoadResString(275));
  EXPECT_EQ(edit->GetWindowText(), "жж");
}

TEST_F(DialogItems, ShowsHidesAndCaptionsItemsByTheirId) {
  ShowDlgItem(&dialog, kEdit, SW_HIDE);
  EXPECT_FALSE(edit->m_hWnd->visible);
  ShowDlgItem(&dialog, kEdit, SW_SHOW);
  EXPECT_TRUE(edit->m_hWnd->visible);
  SetDlgItemCaption(&dialog, IDOK, "Go");
  EXPECT_EQ(dialog.GetDlgItemText(IDOK), "Go");
  // An id the dialog lacks, or no dialog, changes nothing and does not fail.
  ShowDlgItem(&dialog, 4711, SW_HIDE);
  // With a null dialog the call returns without touching anything, so the caption set earlier
  // stays "Go".
  SetDlgItemCaption(nullptr, IDOK, "x");
  EXPECT_EQ(dialog.GetDlgItemText(IDOK), "Go");
}

}  // namespace
