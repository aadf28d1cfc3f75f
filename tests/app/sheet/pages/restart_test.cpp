// What the pages' settings keep from one run of the program to the next.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/program/trovax_app.h"
#include "platform/ui/user_input.h"
#include "signature/frame/library.h"
#include "tests/app/sheet/pages/page_fixture.h"

namespace {

// Each case runs CTrovax4App::InitInstance twice, as two separate starts that share only
// registryFile.
class RestartTest : public PageTest {
 protected:
  // One run of the program as a new process would make it: fresh settings, start-up
  // loads them, `steps` work the sheet, "Exit" closes it and start-up saves.
  void RunProgram(std::function<void(CMyPropertySheet&)> steps) {
    *config = Config();
    CTrovax4App app;
    // Start-up initialises the crypto library with an empty argument list through this hook.
    app.libraryInit = [] { return CryptoLibInitWith({}); };
    app.m_pszExeName = app.m_pszAppName = "trovax";
    ui.OnModal([steps](CWnd& sheet) {
      PumpPostedMessages();
      steps(static_cast<CMyPropertySheet&>(sheet));
      UserClick(sheet.m_hWnd->Child(IDCANCEL));
    });
    // InitInstance returns FALSE once the modal sheet closes, the MFC way of ending without a
    // message loop.
    EXPECT_EQ(app.InitInstance(), FALSE);
  }
};

HWND Page1Item(CMyPropertySheet& sheet, int id) { return sheet.page1.m_hWnd->Child(id); }
HWND Page4Item(CMyPropertySheet& sheet, int id) { return sheet.page4.m_hWnd->Child(id); }

// The options page is the last tab; picking it brings page4's controls into being before Page4Item
// looks them up.
void ShowOptions(CMyPropertySheet& sheet) {
  CTabCtrl* tabs = sheet.GetTabControl();
  ASSERT_TRUE(UserPickTab(tabs->m_hWnd, tabs->GetItemCount() - 1));
}

TEST_F(RestartTest, SettingsComeBackAsTheSaveOptionsSay) {
  std::filesystem::create_directory(dir.file("keys"));
  std::string card = dir.file("user01.dat");
  WriteFileBytes(card, "card");
  struct Case {
    bool savePath, saveCardPath;
  } cases[] = {{true, true}, {false, true}, {true, false}};
  for (Case c : cases) {
    SCOPED_TRACE(testing::Message() << c.savePath << c.saveCardPath);
    // Removing the registry file makes every case start like a first run with no stored settings.
    std::filesystem::remove(registryFile);
    RunProgram([&](CMyPropertySheet& sheet) {
      ASSERT_TRUE(UserType(Page1Item(sheet, 1011), dir.file("keys")));
      sheet.page1.SetDlgItemText(1002, card);
      ASSERT_TRUE(UserSelect(Page1Item(sheet, 1061), 2));
      ASSERT_TRUE(UserClick(Page1Item(sheet, 1079)));
      sheet.page1.UpdateControls();
      ShowOptions(sheet);
      if (c.savePath) {
        ASSERT_TRUE(UserClick(Page4Item(sheet, 1057)));
      }
      if (c.saveCardPath) {
        ASSERT_TRUE(UserClick(Page4Item(sheet, 1063)));
      }
      // This option must come back unchecked, as IsOpenFolderOptionChecked confirms in the second
      // run.
      ASSERT_TRUE(UserClick(Page4Item(sheet, 1049)));  // off
      ASSERT_TRUE(UserClick(Page4Item(sheet, 1060)));  // use the proxy
      ASSERT_TRUE(UserType(Page4Item(sheet, 1075), "proxy:3128"));
      ASSERT_TRUE(UserType(Page4Item(sheet, 1089), "user"));
      ASSERT_TRUE(UserType(Page4Item(sheet, 1090), "secret"));
    });
    RunProgram([&](CMyPropertySheet& sheet) {
      // Without its save option, the folder falls back to cwd, the value SetUp gives every folder
      // setting.
      EXPECT_EQ(sheet.page1.GetDlgItemText(1011), c.savePath ? dir.file("keys") : cwd.str());
      EXPECT_EQ(sheet.page1.GetDlgItemText(1002), c.saveCardPath ? card : cwd.str());
      EXPECT_EQ(sheet.page1.m_country.GetCurSel(), 2);
      // The link choice was stored, yet every start asks for it again.
      EXPECT_EQ(sheet.page1.GetLinkChoice(), -1);
      CMyPropertyPage4& options = sheet.page4;
      ShowOptions(sheet);
      EXPECT_EQ(options.IsDlgButtonChecked(1057), c.savePath ? BST_CHECKED : BST_UNCHECKED);
      EXPECT_EQ(options.IsDlgButtonChecked(1063), c.saveCardPath ? BST_CHECKED : BST_UNCHECKED);
      EXPECT_FALSE(options.IsOpenFolderOptionChecked());
      EXPECT_EQ(options.IsDlgButtonChecked(1060), BST_CHECKED);
      EXPECT_EQ(options.GetDlgItemText(1075), "proxy:3128");
      EXPECT_EQ(options.GetDlgItemText(1089), "user");
      EXPECT_EQ(options.GetDlgItemText(1090), "") << "the proxy password is never stored";
    });
    // The registry file is read as text after the second run has saved it.
    std::string registry = ReadFileBytes(registryFile);
    EXPECT_EQ(registry.find("secret"), std::string::npos);
    // The second run made no link choice, so GetLinkChoice stays -1, saved as the dword ffffffff.
    EXPECT_NE(registry.find("\"HardArchor\"=dword:ffffffff"), std::string::npos)
        << "the second run made no choice";
  }
}

TEST_F(RestartTest, TheLinkChoiceIsStoredWhenMade) {
  RunProgram([&](CMyPropertySheet& sheet) {
    ASSERT_TRUE(UserClick(Page1Item(sheet, 1079)));
    sheet.page1.UpdateControls();
  });
  // After a click on 1079, the saved link choice is 0.
  EXPECT_NE(ReadFileBytes(registryFile).find("\"HardArchor\"=dword:00000000"), std::string::npos);
}

}  // namespace
