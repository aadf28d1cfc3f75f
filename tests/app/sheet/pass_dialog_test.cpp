/*
 * Checks that CPassDialog takes its title from `mode`, empties any text left in `text` before
 * showing, and after OK holds exactly what was typed, including non-ASCII characters.
 */
#include "app/sheet/pass_dialog.h"

#include <gtest/gtest.h>

#include "platform/ui/user_input.h"
#include "tests/app/app_fixture.h"

namespace {

class PassDialog : public AppTest {};

TEST_F(PassDialog, TitleFollowsTheModeAndOkTakesTheText) {
  struct Case {
    int mode;
    std::string title;
  } cases[] = {{0, "Enter code phrase"}, {1, "Enter Token password"}};
  for (const Case& c : cases) {
    CPassDialog dialog;
    dialog.mode = c.mode;
    dialog.text.assign("from before");
    ui.OnModal([&](CWnd& shown) {
      EXPECT_EQ(shown.GetWindowText(), c.title);
      EXPECT_TRUE(dialog.text.empty());
      UserType(shown.GetDlgItem(1002)->m_hWnd, "Пароль-1");
      UserClick(shown.GetDlgItem(IDOK)->m_hWnd);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.text.view(), "Пароль-1");
  }
}

}  // namespace
