/*
 * Tests start-up of the application object through InitInstance, with the library start replaced
 * so that no token library is found. Start registers the action that closes the modal sheet, sets
 * the command line and names, and runs InitInstance. Every case here expects FALSE back. Whether
 * the registry file exists afterwards shows whether the sheet ran and the settings were saved.
 */
#include "app/program/trovax_app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "app/settings/config.h"
#include "app/sheet/main_sheet.h"
#include "platform/instance/instance.h"
#include "platform/ui/user_input.h"
#include "signature/frame/library.h"
#include "tests/app/app_fixture.h"

namespace {

class StartUpTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // No engine at all: the library starts, and no token library is found.
    app.libraryInit = [] { return CryptoLibInitWith({}); };
  }
  bool RegistryWritten() { return std::filesystem::exists(registryFile); }
  // Runs start-up with `commandLine`, the sheet closed by `close`.
  BOOL Start(const std::string& commandLine, std::function<void(CWnd&)> close) {
    // The close action must be registered before InitInstance so it runs when the sheet becomes
    // modal. A null action registers nothing, for runs that should never show the sheet.
    if (close) ui.OnModal(std::move(close));
    app.m_lpCmdLine = commandLine;
    app.m_pszExeName = app.m_pszAppName = "trovax";
    return app.InitInstance();
  }
  CTrovax4App app;
};

void ClickExit(CWnd& sheet) { UserClick(sheet.m_hWnd->Child(IDCANCEL)); }

// Exit leaves no main window and no message box. The settings are written under the program's key,
// with extendedInt as 0.
TEST_F(StartUpTest, ExitEndsTheRunAndSavesTheSettings) {
  EXPECT_EQ(Start("", ClickExit), FALSE);
  ASSERT_TRUE(RegistryWritten());
  std::string text = ReadFileBytes(registryFile);
  EXPECT_NE(text.find("Varnholt\\trovax\\Trovax"), std::string::npos);
  EXPECT_NE(text.find("\"extendedInt\"=dword:00000000"), std::string::npos);
  EXPECT_EQ(app.m_pMainWnd, nullptr);
  EXPECT_TRUE(ui.Boxes().empty());
  // The temporary folder lives only while the program runs.
  EXPECT_FALSE(std::filesystem::exists(dir.file("Trovax")));
}

TEST_F(StartUpTest, TheCloseBoxSavesToo) {
  EXPECT_EQ(Start("", [](CWnd& sheet) { UserClose(sheet.m_hWnd); }), FALSE);
  EXPECT_TRUE(RegistryWritten());
}

// Escape, sent to the sheet and to control 1011 of the first page, must not close the sheet, which
// stays visible until Exit.
TEST_F(StartUpTest, EscapeIsFilteredOut) {
  EXPECT_EQ(Start("", [](CWnd& sheet) {
              UserKey(sheet.m_hWnd, VK_ESCAPE);
              UserKey(static_cast<CMyPropertySheet&>(sheet).page1.m_hWnd->Child(1011), VK_ESCAPE);
              EXPECT_TRUE(sheet.IsWindowVisible());
              ClickExit(sheet);
            }),
            FALSE);
}

// Only another copy holding the lock ends this one, silently; a lock that cannot be
// taken at all keeps nobody from the program.
TEST_F(StartUpTest, OnlyASecondCopyEndsSilently) {
  // The lock file sits in the user's temporary base, under the name the lock was taken with.
  const std::string lockFile = UserTempBase() + "Trovax.lock";
  struct Case {
    const char* name;
    std::function<void()> lock;  // what holds or blocks the lock
    bool starts;
  } cases[] = {
      {"another copy runs", [] {}, false},
      {"the lock file is a link", [&] { std::filesystem::create_symlink(dir.file("elsewhere"), lockFile); }, true},
      {"a folder in its place", [&] { std::filesystem::create_directory(lockFile); }, true},
  };
  // Each case starts without a settings file. A held SingleInstanceLock must end the run before
  // the sheet opens. A symlink or folder at the lock path must still let the program start and
  // save. Releasing and removing the lock after each case keeps it from reaching the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(registryFile);
    std::optional<SingleInstanceLock> first;
    if (!c.starts) {
      first.emplace("Trovax");
      ASSERT_TRUE(first->first());
    }
    c.lock();
    EXPECT_EQ(Start("", c.starts ? ClickExit : std::function<void(CWnd&)>()), FALSE);
    EXPECT_TRUE(ui.Boxes().empty());
    EXPECT_EQ(RegistryWritten(), c.starts) << "the sheet ran and the settings were saved";
    first.reset();
    std::filesystem::remove_all(lockFile);
  }
}

// A failing library start shows one warning box with no owner, answered with IDOK, and writes no
// settings.
TEST_F(StartUpTest, LibraryFailureShowsItsBoxAndSavesNothing) {
  app.libraryInit = [] { return -1; };
  ui.AnswerBox("Cryptolibrary initialization failed", IDOK);
  EXPECT_EQ(Start("", nullptr), FALSE);
  ASSERT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(ui.Boxes()[0].text, "Cryptolibrary initialization failed");
  EXPECT_EQ(ui.Boxes()[0].caption, "Error");
  EXPECT_EQ(ui.Boxes()[0].type, MB_ICONWARNING);
  EXPECT_EQ(ui.Boxes()[0].owner, nullptr);
  EXPECT_FALSE(RegistryWritten());
}

// The word is found in any letter case and anywhere in the line, even inside another word, but not
// when split by a blank. The flag is first set to the opposite value, so each case proves it is
// assigned.
TEST_F(StartUpTest, TheSiblingsWordOnTheCommandLine) {
  struct Case {
    const char* line;
    bool sibling;
  } cases[] = {{"QUENTRIX", true},  {"/quentrix", true},    {"runQuentrixNow", true},
               {"a b quentrix", true}, {"", false},      {"quen trix", false}};
  for (const Case& c : cases) {
    Config::Instance()->startedByQuentrix = !c.sibling;
    EXPECT_EQ(Start(c.line, ClickExit), FALSE);
    EXPECT_EQ(Config::Instance()->startedByQuentrix, c.sibling) << c.line;
  }
}

// With no token library the sheet shows only two tabs, and tokensAvailable stays 0.
TEST_F(StartUpTest, NoTokenLibraryMeansNoTokenPage) {
  EXPECT_EQ(Start("", [](CWnd& sheet) {
              EXPECT_EQ(TabTexts(sheet), (std::vector<std::string>{"Key generation", "Options"}));
              ClickExit(sheet);
            }),
            FALSE);
  EXPECT_EQ(Config::Instance()->tokensAvailable, 0);
}

// F1 on a control of the first page, and on the sheet after picking tab 1, each launch xdg-open
// with the English help page of the active page.
TEST_F(StartUpTest, F1OpensTheActivePagesHelp) {
  EXPECT_EQ(Start("", [this](CWnd& s) {
              auto& sheet = static_cast<CMyPropertySheet&>(s);
              UserKey(sheet.page1.m_hWnd->Child(1011), VK_F1);
              UserPickTab(sheet.GetTabControl()->m_hWnd, 1);
              UserKey(sheet.m_hWnd, VK_F1);
              ASSERT_EQ(launched.size(), 2u);
              EXPECT_EQ(launched[0][0], "xdg-open");
              EXPECT_NE(launched[0][1].find("/en/generate.htm"), std::string::npos);
              EXPECT_NE(launched[1][1].find("/en/tunes.htm"), std::string::npos);
              ClickExit(sheet);
            }),
            FALSE);
}

// Pages 1 to 4 have their own help pages, and any other number, such as 0 or 7, falls back to
// generate.htm.
TEST(HelpPages, EachWizardPageHasItsPage) {
  EXPECT_EQ(HelpPageFor(1), "generate.htm");
  EXPECT_EQ(HelpPageFor(2), "import.htm");
  EXPECT_EQ(HelpPageFor(3), "showkeys.htm");
  EXPECT_EQ(HelpPageFor(4), "tunes.htm");
  EXPECT_EQ(HelpPageFor(0), "generate.htm");
  EXPECT_EQ(HelpPageFor(7), "generate.htm");
}

}  // namespace
