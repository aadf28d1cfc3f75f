// The import page: where-the-keys-are switching, its two browse pictures, the phrase
// limit, the paths it hands back to the settings, and its colours.
#include "app/sheet/import_page.h"

#include <gtest/gtest.h>

#include "app/program/trovax_app.h"
#include "app/settings/config.h"
#include "app/sheet/main_sheet.h"
#include "platform/ui/user_input.h"
#include "platform/ui/window_tree.h"
#include "tests/app/app_fixture.h"

namespace {

// n copies of a two-byte character: n characters, 2n bytes.
std::string Cyrillic(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += "ж";
  return out;
}

class ImportPageTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    Config* config = Config::Instance();
    config->tokensAvailable = 0;
    config->extendedInt = 1;
    config->engine = 0;
    // These seeds are what StartsFromTheSettings and the dialog tests expect to find in the edits.
    config->importKeyFile = "/keys/peer.iks";
    config->ImpKeyFolder = "/keys";
  }
  // Runs the sheet with the import page active: `steps`, then "Exit".
  void Run(const std::function<void(CMyPropertySheet&, CMyPropertyPage2&)>& steps) {
    CMyPropertySheet sheet;
    ui.OnModal([&](CWnd&) {
      PumpPostedMessages();
      ASSERT_TRUE(UserPickTab(sheet.GetTabControl()->m_hWnd, 1));
      steps(sheet, sheet.page2);
      UserClick(sheet.m_hWnd->Child(IDCANCEL));
    });
    // The callback always exits, so DoModal must return IDCANCEL.
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  }
};

TEST_F(ImportPageTest, StartsFromTheSettings) {
  Run([](CMyPropertySheet&, CMyPropertyPage2& page) {
    EXPECT_EQ(page.m_file.GetWindowText(), "/keys/peer.iks");
    EXPECT_EQ(page.m_folder.GetWindowText(), "/keys");
    EXPECT_EQ(page.m_phrase.GetWindowText(), "");
    EXPECT_FALSE(page.m_wait.IsWindowVisible());
  });
}

TEST_F(ImportPageTest, StorageModeDecidesPhraseLabelAndFolderFields) {
  // Locations 1 and 2 both give the token label and hide the folder controls. Returning to 0 after
  // each shows that switching back restores them.
  struct Case {
    int location;
    const char* label;
    bool folderShown;
  } cases[] = {{1, "Token password", false}, {0, "Key`s password", true},
               {2, "Token password", false}, {0, "Key`s password", true}};
  Run([&](CMyPropertySheet& sheet, CMyPropertyPage2& page) {
    for (const Case& c : cases) {
      sheet.BroadcastStorageMode(c.location);
      // Pumped so the page handles the broadcast before its controls are checked.
      PumpPostedMessages();
      EXPECT_EQ(page.GetDlgItemText(1031), c.label) << c.location;
      for (int id : {1030, 1011, 1013}) {
        EXPECT_EQ(page.GetDlgItem(id)->IsWindowVisible() != FALSE, c.folderShown)
            << "control " << id << ", location " << c.location;
      }
    }
  });
}

TEST_F(ImportPageTest, FileDialogFillsTheEditAndCancelLeavesIt) {
  Run([&](CMyPropertySheet&, CMyPropertyPage2& page) {
    // nullopt answers the dialog as cancelled, which must leave the edit unchanged. The picture's
    // bitmap is the same after both clicks.
    ui.AnswerFileDialog(std::nullopt);
    UserClick(page.m_filePicture.m_hWnd);
    EXPECT_EQ(page.m_file.GetWindowText(), "/keys/peer.iks");
    EXPECT_EQ(page.m_filePicture.GetBitmap(), 135);

    ui.AnswerFileDialog("/elsewhere/bank.iks");
    UserClick(page.m_filePicture.m_hWnd);
    EXPECT_EQ(page.m_file.GetWindowText(), "/elsewhere/bank.iks");
    EXPECT_EQ(page.m_filePicture.GetBitmap(), 135);
  });
  ASSERT_EQ(ui.FileDialogs().size(), 2u);
  const FileDialogRequest& asked = ui.FileDialogs()[0];
  EXPECT_TRUE(asked.open);
  EXPECT_TRUE(asked.mustExist);
  EXPECT_EQ(asked.title, "Select file with imported public key");
  // The first dialog starts at the edit's text, which came from the settings.
  EXPECT_EQ(asked.initialPath, "/keys/peer.iks");
  using Filters = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(asked.filters, (Filters{{"Key files (*.iks)", "*.iks"}, {"All files (*.*)", "*.*"}}));
}

TEST_F(ImportPageTest, FolderPictureBrowsesForTheKeyFolder) {
  Run([&](CMyPropertySheet&, CMyPropertyPage2& page) {
    ui.AnswerFolderDialog("/home/user/keys");
    UserClick(page.m_folderPicture.m_hWnd);
    EXPECT_EQ(page.m_folder.GetWindowText(), "/home/user/keys");
    EXPECT_EQ(page.m_folderPicture.GetBitmap(), 133);
  });
  ASSERT_EQ(ui.FolderDialogs().size(), 1u);
  // The folder dialog starts at the folder edit's text, which came from the settings.
  EXPECT_EQ(ui.FolderDialogs()[0].initialFolder, "/keys");
}

TEST_F(ImportPageTest, PhraseIsLimitedToThirtyTwoCharacters) {
  Run([&](CMyPropertySheet&, CMyPropertyPage2& page) {
    // Thirty-two two-byte characters are 64 bytes, so the limit counts characters: they pass with
    // no box.
    UserType(page.m_phrase.m_hWnd, Cyrillic(32));
    EXPECT_TRUE(ui.Boxes().empty());
    // The answer is queued before the overflowing text, whose box must read this. The edit keeps
    // only the first 32 characters.
    ui.AnswerBox("Max count symbols for password is 32.", IDOK);
    UserType(page.m_phrase.m_hWnd, Cyrillic(33));
    EXPECT_EQ(page.m_phrase.GetWindowText(), Cyrillic(32));
  });
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].caption, "Error");
}

TEST_F(ImportPageTest, PathsGoBackToTheSettingsCutTo259Characters) {
  // Each length gets a fresh sheet. The settings get at most 259 characters: 300 and 260 both
  // become 259, and 0 stays empty.
  for (size_t length : {0, 259, 260, 300}) {
    Run([&](CMyPropertySheet&, CMyPropertyPage2& page) {
      UserType(page.m_folder.m_hWnd, Cyrillic(length));
      UserType(page.m_file.m_hWnd, Cyrillic(length));
    });
    EXPECT_EQ(Config::Instance()->ImpKeyFolder, Cyrillic(std::min<size_t>(length, 259))) << length;
    EXPECT_EQ(Config::Instance()->importKeyFile, Cyrillic(std::min<size_t>(length, 259))) << length;
  }
}

TEST_F(ImportPageTest, EditsAreWhiteAndTheRestButtonFace) {
  Run([&](CMyPropertySheet&, CMyPropertyPage2& page) {
    // Colours are resolved for every control first. The first three ids must paint white, the
    // other three the button face.
    for (int id : {1021, 1007, 1011, 1031, 1030, 1040}) ResolveControlColors(page.m_hWnd->Child(id));
    for (int id : {1021, 1007, 1011}) EXPECT_EQ(page.m_hWnd->Child(id)->paintedBack, RGB(255, 255, 255));
    for (int id : {1031, 1030, 1040}) EXPECT_EQ(page.m_hWnd->Child(id)->paintedBack, GetSysColor(COLOR_BTNFACE));
  });
}

// The paths come back after the program is started again (with "remember the key
// folders" on; the file path comes back either way).
TEST_F(ImportPageTest, PathsComeBackAfterARestart) {
  auto start = [&](const std::function<void(CMyPropertySheet&)>& steps) {
    // A full app start with the library hooks stubbed to succeed; InitInstance must return FALSE
    // once the sheet has been exited.
    CTrovax4App app;
    app.libraryInit = [] { return 0; };
    app.libraryDone = [] { return 0; };
    app.m_pszExeName = app.m_pszAppName = "trovax";
    ui.OnModal([&](CWnd& window) {
      auto& sheet = static_cast<CMyPropertySheet&>(window);
      steps(sheet);
      UserClick(sheet.m_hWnd->Child(IDCANCEL));
    });
    EXPECT_EQ(app.InitInstance(), FALSE);
  };
  start([](CMyPropertySheet& sheet) {
    sheet.page4.m_savePath.SetCheck(BST_CHECKED);  // "remember the key folders"
    sheet.page2.m_folder.SetWindowText("/home/user/ключи");
    sheet.page2.m_file.SetWindowText("/home/user/bank.iks");
  });
  // Cleared in memory so the second start can only get the paths back from what the first one
  // saved.
  Config::Instance()->ImpKeyFolder.clear();
  Config::Instance()->importKeyFile.clear();
  start([](CMyPropertySheet& sheet) {
    EXPECT_EQ(sheet.page2.m_folder.GetWindowText(), "/home/user/ключи");
    EXPECT_EQ(sheet.page2.m_file.GetWindowText(), "/home/user/bank.iks");
  });
}

}  // namespace
