/*
 * Tests the main property sheet through the headless UI fixture. Each test builds a
 * CMyPropertySheet, runs its modal loop through Run, and inspects the tabs, the action button,
 * page controls and Config while the loop is live; clicking Exit then closes the sheet. SetUp
 * resets the Config singleton fields the sheet reads, so every test starts from the two-tab
 * layout, and tests that need other values set them before constructing the sheet. A final plain
 * test covers the static helpers NeedsKeyRegistryEntry and IsStandaloneStart across combinations
 * of Config flags.
 */
#include "app/sheet/main_sheet.h"

#include <gtest/gtest.h>

#include "app/settings/config.h"
#include "app/sheet/sheet_messages.h"
#include "platform/ui/user_input.h"
#include "platform/ui/window_tree.h"
#include "tests/app/app_fixture.h"

namespace {

using Tabs = std::vector<std::string>;

class MainSheetTest : public AppTest {
 protected:
  // tokensAvailable and extendedInt at zero give the two-tab layout. keyLength 1 and currentPage 1
  // are the values later tests compare against.
  void SetUp() override {
    AppTest::SetUp();
    Config* config = Config::Instance();
    config->tokensAvailable = 0;
    config->extendedInt = 0;
    config->engine = 0;
    config->keyLength = 1;
    config->currentPage = 1;
  }
  // Runs the sheet with `steps` in its loop, then closes it with "Exit".
  void Run(CMyPropertySheet& sheet, std::function<void()> steps) {
    ui.OnModal([&sheet, steps](CWnd&) {
      steps();
      UserClick(sheet.m_hWnd->Child(IDCANCEL));
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  }
  std::string OkText(CMyPropertySheet& sheet) { return sheet.GetDlgItemText(IDOK); }
};

TEST_F(MainSheetTest, FirstStartShowsGenerationAndOptions) {
  CMyPropertySheet sheet;
  Run(sheet, [&] {
    EXPECT_EQ(TabTexts(sheet), (Tabs{"Key generation", "Options"}));
    EXPECT_EQ(sheet.GetActivePage(), &sheet.page1);
    EXPECT_EQ(OkText(sheet), "Generate");
    EXPECT_EQ(sheet.GetDlgItemText(IDCANCEL), "Exit");
    EXPECT_EQ(sheet.m_hWnd->Child(ID_APPLY_NOW), nullptr);
    EXPECT_EQ(sheet.page3.m_hWnd, nullptr);  // a member, never added
    EXPECT_FALSE(sheet.page1.GetDlgItem(1024)->IsWindowVisible());
    EXPECT_EQ(sheet.m_hWnd->text, GetFileVersionString());
    EXPECT_EQ(sheet.m_hWnd->icon, 128);
  });
}

TEST_F(MainSheetTest, OkButtonIsWidenedTwentyPixelsToTheLeft) {
  CMyPropertySheet sheet;
  Run(sheet, [&] {
    CRect ok = sheet.m_hWnd->Child(IDOK)->rect;
    CRect cancel = sheet.m_hWnd->Child(IDCANCEL)->rect;
    // The action button is 20 pixels wider than Exit. Its right edge sits one Exit width plus a
    // 4-dialog-unit gap to the left of Exit's right edge, so the widening grows leftward.
    EXPECT_EQ(ok.Width(), cancel.Width() + 20);
    EXPECT_EQ(ok.right, cancel.right - cancel.Width() - DialogUnitsToPixels(0, 0, 4, 4).Width());
  });
}

TEST_F(MainSheetTest, EnhancedModeInsertsTheImportTabSecondAndSwitchingIsRepeatable) {
  Config::Instance()->extendedInt = 1;
  CMyPropertySheet sheet;
  Run(sheet, [&] {
    EXPECT_EQ(TabTexts(sheet), (Tabs{"Key generation", "Public key importation", "Options"}));
    EXPECT_TRUE(sheet.page1.GetDlgItem(1024)->IsWindowVisible());
    // Each call is repeated to show it is idempotent. ShowImportPage(1) with the tab already
    // present adds no second copy, and two ShowImportPage(0) calls remove it only once.
    sheet.ShowImportPage(1);
    EXPECT_EQ(TabTexts(sheet).size(), 3u);
    sheet.ShowImportPage(0);
    sheet.ShowImportPage(0);
    EXPECT_EQ(TabTexts(sheet), (Tabs{"Key generation", "Options"}));
    EXPECT_FALSE(sheet.page1.GetDlgItem(1024)->IsWindowVisible());
    EXPECT_FALSE(sheet.page1.GetDlgItem(1046)->IsWindowVisible());
    // Hiding the import tab also hides controls 1024 and 1046 on page 1, but the key length in
    // Config and the combo selection both stay at 1.
    EXPECT_EQ(Config::Instance()->keyLength, 1);
    EXPECT_EQ(sheet.page1.m_keyLength.GetCurSel(), 1);
    sheet.ShowImportPage(1);
    sheet.ShowImportPage(1);
    EXPECT_EQ(TabTexts(sheet), (Tabs{"Key generation", "Public key importation", "Options"}));
    ASSERT_TRUE(UserPickTab(sheet.GetTabControl()->m_hWnd, 1));
    EXPECT_EQ(sheet.GetActivePage(), &sheet.page2);
    EXPECT_EQ(OkText(sheet), "Import");
  });
}

TEST_F(MainSheetTest, ActionButtonAndHelpPageFollowTheActivePage) {
  Config::Instance()->tokensAvailable = 1;
  Config::Instance()->extendedInt = 1;
  CMyPropertySheet sheet;
  struct Case {
    int tab;
    const char* button;
    int page;
  } cases[] = {{1, "Import", 2}, {2, "Show", 3}, {3, "Default", 4}, {0, "Generate", 1}};
  Run(sheet, [&] {
    EXPECT_EQ(TabTexts(sheet),
              (Tabs{"Key generation", "Public key importation", "Keys on Token", "Options"}));
    for (const Case& c : cases) {
      ASSERT_TRUE(UserPickTab(sheet.GetTabControl()->m_hWnd, c.tab));
      EXPECT_EQ(OkText(sheet), c.button);
      EXPECT_TRUE(sheet.GetDlgItem(IDOK)->IsWindowEnabled());
      EXPECT_EQ(Config::Instance()->currentPage, c.page);
    }
  });
}

TEST_F(MainSheetTest, TheActionButtonNeverClosesTheSheet) {
  CMyPropertySheet sheet;
  Run(sheet, [&] {
    // A run that stops at its first check still leaves the sheet open.
    ui.AnswerBox("Specify whether to create keys linked to your computer.", IDOK);
    // After the answered box, the sheet must stay visible, and Escape in control 1011 on page 1
    // must not close it either. Only that one box, owned by the sheet, may appear.
    UserClick(sheet.m_hWnd->Child(IDOK));
    EXPECT_TRUE(sheet.IsWindowVisible());
    UserKey(sheet.page1.m_hWnd->Child(1011), VK_ESCAPE);
    EXPECT_TRUE(sheet.IsWindowVisible());
    ASSERT_EQ(ui.Boxes().size(), 1u);
    EXPECT_EQ(ui.Boxes()[0].owner, sheet.m_hWnd);
  });
}

TEST_F(MainSheetTest, CloseBoxEndsTheLoopLikeExit) {
  CMyPropertySheet sheet;
  // Closing through the window's close box, with no Exit click, must still make DoModal return
  // IDCANCEL.
  ui.OnModal([&](CWnd&) { UserClose(sheet.m_hWnd); });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

TEST_F(MainSheetTest, StorageModeReachesThePagesAfterInitialisation) {
  Config::Instance()->engine = 2;  // names no device: no token library loaded
  CMyPropertySheet sheet;
  Run(sheet, [&] {
    // With engine 2, page 1 shows location index 0 and page 2 starts in storage mode 0.
    EXPECT_EQ(sheet.page1.GetLocationIndex(), 0);
    EXPECT_EQ(sheet.page2.storageMode, 0) << "every page agrees: key files";
    sheet.BroadcastStorageMode(1);
    EXPECT_EQ(sheet.page2.storageMode, 0) << "posted, not sent";
    PumpPostedMessages();
    EXPECT_EQ(sheet.page2.storageMode, 1);
    EXPECT_EQ(sheet.page1.GetLocationIndex(), 0) << "an index that names no device is file";
    EXPECT_EQ(Config::Instance()->engine, 0);
  });
}

TEST_F(MainSheetTest, DeviceChangeRefreshesTheDeviceListsLater) {
  Config::Instance()->tokensAvailable = 1;
  CMyPropertySheet sheet;
  Run(sheet, [&] {
    int before = sheet.page3.refreshes;
    // The sheet does not refresh while handling WM_DEVICECHANGE; page3's counter rises by exactly
    // one only after posted messages are pumped. Entry 0 of page 1's location list stays "file".
    sheet.SendMessage(WM_DEVICECHANGE, 7, 0);
    EXPECT_EQ(sheet.page3.refreshes, before);
    PumpPostedMessages();
    EXPECT_EQ(sheet.page3.refreshes, before + 1);
    EXPECT_EQ(sheet.page1.m_location.GetLBText(0), "file");
  });
}

// Records each bitmap draw that PaintWindow issues instead of drawing it, so the test can read the
// draw's position and size.
class Recorder : public PaintSink {
 public:
  void DrawBitmap(const DrawOp& op) override { ops.push_back(op); }
  std::vector<DrawOp> ops;
};

TEST_F(MainSheetTest, LogoSitsTenPixelsInAndFlushWithTheBottom) {
  CMyPropertySheet sheet;
  Run(sheet, [&] {
    Recorder recorder;
    PaintWindow(sheet.m_hWnd, recorder);
    ASSERT_EQ(recorder.ops.size(), 1u);
    const DrawOp& op = recorder.ops[0];
    EXPECT_EQ(op.bitmap, 130);
    EXPECT_EQ(op.x, 10);
    // Bitmap 130 is drawn at 140x36 at x 10, with its bottom edge at the sheet's height; for
    // example, a height of 400 would put y at 364.
    EXPECT_EQ(op.y + op.cy, sheet.m_hWnd->rect.Height());
    EXPECT_EQ(op.cx, 140);
    EXPECT_EQ(op.cy, 36);
  });
}

TEST(RunHelpers, KeyRegistryEntryIsLeftOutOnlyForApiIdentifiersOfAStandaloneStart) {
  ForcedUiLanguage english(UiLanguage::English);
  Config* config = Config::Instance();
  const bool savedQuentrix = config->startedByQuentrix, savedKeyName = config->useKeyName;
  // Only the case with both flags false and user id "api123" leaves the registry entry out.
  // IsStandaloneStart follows startedByQuentrix alone, whatever the user id.
  struct Case {
    bool quentrix, keyName;
    const char* userId;
    bool needed;
  } cases[] = {
      {false, false, "api123", false}, {true, false, "api123", true},
      {false, true, "api123", true},   {false, false, "DEALER7", true},
      {true, true, "DEALER7", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.quentrix << c.keyName << c.userId);
    config->startedByQuentrix = c.quentrix;
    config->useKeyName = c.keyName;
    EXPECT_EQ(CMyPropertySheet::NeedsKeyRegistryEntry(c.userId), c.needed);
    EXPECT_EQ(CMyPropertySheet::IsStandaloneStart(c.userId), !c.quentrix);
  }
  // The loop uses only EXPECT, never ASSERT, so execution always reaches these restores and later
  // tests see the old flags.
  config->startedByQuentrix = savedQuentrix;
  config->useKeyName = savedKeyName;
}

}  // namespace
