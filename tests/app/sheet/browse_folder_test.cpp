/*
 * Tests BrowseForFolder against a headless screen that records folder dialogs. The folder browser
 * opens on the edit's text with a fixed title; the choice is written back into the edit, and a
 * cancel keeps the edit's text. While the browser is open the icon shows bitmap 134, and
 * afterwards 133 again. BrowseFolderCallback sets the starting folder only on BFFM_INITIALIZED.
 */
#include "app/sheet/browse_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "app/sheet/pass_dialog.h"
#include "platform/ui/controls.h"
#include "tests/app/app_fixture.h"

namespace {

// The headless screen, telling the test what the icon shows while the browser is open.
class WatchingUi : public HeadlessUi {
 public:
  std::function<void()> whileOpen;
  // The hook runs before the base class answers, so it sees the icon as it is while the browser is
  // open.
  std::optional<std::string> ShowFolderDialog(const FolderDialogRequest& request) override {
    if (whileOpen) whileOpen();
    return HeadlessUi::ShowFolderDialog(request);
  }
};

class BrowseFolder : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(dialog.CreateFromTemplate(nullptr));
    edit = dialog.GetDlgItem(1002);
    // A picture window with id 1050, child of the dialog, gives the icon a window to attach to;
    // bitmap 133 is the baseline that BrowseForFolder must restore.
    picture = std::make_unique<Window>(WindowKind::Picture, 1050, dialog.m_hWnd);
    icon.Attach(picture.get());
    icon.SetBitmap(133);
  }
  void TearDown() override {
    // The icon is detached before the window it wraps is freed.
    icon.Detach();
    picture.reset();
    dialog.EndDialog(IDCANCEL);
    AppTest::TearDown();
  }
  CPassDialog dialog;
  CWnd* edit = nullptr;
  std::unique_ptr<Window> picture;
  CStatic icon;
};

TEST_F(BrowseFolder, OpensOnTheEditsFolderAndTakesTheChoice) {
  struct Case {
    std::optional<std::string> answer;
    std::string after;
  } cases[] = {
      {"/home/alice/keys", "/home/alice/keys"},
      {std::nullopt, "/srv/old keys"},  // cancel keeps the text
  };
  for (const Case& c : cases) {
    // A fresh screen in each case, so FolderDialogs holds only the one dialog of that case.
    WatchingUi watching;
    int shownWhileOpen = 0;
    watching.whileOpen = [&] { shownWhileOpen = icon.GetBitmap(); };
    watching.AnswerFolderDialog(c.answer);
    edit->SetWindowText("/srv/old keys");
    BrowseForFolder(&icon, edit);
    EXPECT_EQ(edit->GetWindowText(), c.after);
    ASSERT_EQ(watching.FolderDialogs().size(), 1u);
    EXPECT_EQ(watching.FolderDialogs()[0].initialFolder, "/srv/old keys");
    EXPECT_EQ(watching.FolderDialogs()[0].title, "Select path to generated keys");
    EXPECT_EQ(shownWhileOpen, 134);
    EXPECT_EQ(icon.GetBitmap(), 133);  // the old bitmap is back after OK and after cancel
    EXPECT_TRUE(watching.Failures().empty());
  }
}

TEST(BrowseFolderCallbackTest, SetsTheStartingFolderOnlyWhenTheBrowserStarts) {
  FolderBrowserStart start;
  const char* folder = "/home/alice";
  // Message 2 is not BFFM_INITIALIZED, so selection stays empty; both calls return 0.
  EXPECT_EQ(BrowseFolderCallback(&start, 2, 0, reinterpret_cast<LPARAM>(folder)), 0);
  EXPECT_EQ(start.selection, "");
  EXPECT_EQ(BrowseFolderCallback(&start, BFFM_INITIALIZED, 0, reinterpret_cast<LPARAM>(folder)), 0);
  EXPECT_EQ(start.selection, "/home/alice");
}

}  // namespace
