#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>

#include "platform/shell/device_notices.h"
#include "platform/shell/folders.h"
#include "platform/shell/help_pages.h"
#include "platform/shell/launcher.h"
#include "platform/resources/string_table.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/headless.h"
#include "platform/ui/message_queue.h"
#include "tests/support/temp_dir.h"

namespace {

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetShellLauncher([this](const std::vector<std::string>& argv) {
      launched.push_back(argv);
      return LaunchResult::Started;
    });
  }
  void TearDown() override {
    SetShellLauncher(nullptr);
    unsetenv("TROVAX_HELP_DIR");
    SetDialogLanguage("en");
    for (const std::string& f : ui.Failures()) ADD_FAILURE() << f;
    EXPECT_EQ(ui.Unused(), 0u) << "boxes expected but never shown";
  }
  std::vector<std::vector<std::string>> launched;
  HeadlessUi ui;
  ForcedUiLanguage english{UiLanguage::English};
};

TEST_F(ShellTest, ShippedHelpHasEveryPageInBothLanguages) {
  setenv("TROVAX_HELP_DIR", TROVAX_SOURCE_DIR "/resources/help", 1);
  for (const char* lang : {"en", "ru"}) {
    SetDialogLanguage(lang);
    for (const char* page : {"generate.htm", "import.htm", "showkeys.htm", "tunes.htm"}) {
      EXPECT_EQ(HelpPagePath(page), std::string(TROVAX_SOURCE_DIR "/resources/help/") + lang + "/" + page);
    }
  }
}

TEST_F(ShellTest, HelpPageOpensInTheBrowserInTheUsersLanguageOrEnglish) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "en");
  std::filesystem::create_directories(dir.path() / "ru");
  WriteFileBytes(dir.file("en/tunes.htm"), "<p>en</p>");
  WriteFileBytes(dir.file("en/generate.htm"), "<p>en</p>");
  WriteFileBytes(dir.file("ru/tunes.htm"), "<p>ru</p>");
  setenv("TROVAX_HELP_DIR", dir.str().c_str(), 1);
  SetDialogLanguage("ru");
  ASSERT_TRUE(OpenHelpPage("tunes.htm"));
  ASSERT_TRUE(OpenHelpPage("generate.htm"));  // no Russian copy: the English one
  ui.AnswerBox("The help page \"missing.htm\" was not found.", IDOK);
  EXPECT_FALSE(OpenHelpPage("missing.htm"));
  ui.AnswerBox("The help page \"../en/tunes.htm\" was not found.", IDOK);
  EXPECT_FALSE(OpenHelpPage("../en/tunes.htm"));
  ASSERT_EQ(launched.size(), 2u);
  EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", dir.file("ru/tunes.htm")}));
  EXPECT_EQ(launched[1], (std::vector<std::string>{"xdg-open", dir.file("en/generate.htm")}));
}

TEST_F(ShellTest, OnlyExistingFoldersAreOpened) {
  TempDir dir;
  EXPECT_TRUE(OpenFolderInShell(dir.str()));
  ui.AnswerBox("The folder \"" + dir.file("absent") + "\" does not exist.", IDOK);
  EXPECT_FALSE(OpenFolderInShell(dir.file("absent")));
  WriteFileBytes(dir.file("plain"), "x");
  ui.AnswerBox("The folder \"" + dir.file("plain") + "\" does not exist.", IDOK);
  EXPECT_FALSE(OpenFolderInShell(dir.file("plain")));
  ui.AnswerBox("The folder \"\" does not exist.", IDOK);
  EXPECT_FALSE(OpenFolderInShell(""));
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0][1], dir.str());
}

TEST_F(ShellTest, ARelativeFolderIsHandedOverInFull) {
  TempDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir.path() / "-n"));
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  bool opened = OpenFolderInShell("-n");
  std::filesystem::current_path(previous);
  EXPECT_TRUE(opened);
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0][1], dir.file("-n"));  // never a bare "-n" that reads as an option
}

TEST_F(ShellTest, WithoutAProgramToOpenThemTheUserIsToldWhichPartIsMissing) {
  setenv("TROVAX_HELP_DIR", TROVAX_SOURCE_DIR "/resources/help", 1);
  TempDir dir;
  const std::string page = TROVAX_SOURCE_DIR "/resources/help/en/tunes.htm";
  struct Case {
    const char* what;
    LaunchResult launched;
    std::function<bool()> open;
    std::string says;
  };
  const Case cases[] = {
      {"help without xdg-open", LaunchResult::NotFound, [] { return OpenHelpPage("tunes.htm"); },
       "The help page " + page + " cannot be shown: xdg-open was not found.\nInstall xdg-utils."},
      {"help without a browser", LaunchResult::Failed, [] { return OpenHelpPage("tunes.htm"); },
       "The help page " + page + " cannot be shown: no web browser was found.\nInstall a web browser."},
      {"folder without xdg-open", LaunchResult::NotFound, [&] { return OpenFolderInShell(dir.str()); },
       "The folder " + dir.str() + " cannot be shown: xdg-open was not found.\nInstall xdg-utils."},
      {"folder without a file manager", LaunchResult::Failed, [&] { return OpenFolderInShell(dir.str()); },
       "The folder " + dir.str() + " cannot be shown: no program that opens folders was found.\nInstall a "
       "file manager."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetShellLauncher([&c](const std::vector<std::string>&) { return c.launched; });
    ui.AnswerBox(c.says, IDOK);
    EXPECT_FALSE(c.open());
    ASSERT_FALSE(ui.Boxes().empty());
    EXPECT_EQ(ui.Boxes().back().text, c.says);
    EXPECT_EQ(ui.Boxes().back().type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
  }
}

TEST_F(ShellTest, TheMessagesComeInTheUsersLanguage) {
  ForcedUiLanguage russian{UiLanguage::Russian};
  ui.AnswerBox("Папка \"\" не существует.", IDOK);
  EXPECT_FALSE(OpenFolderInShell(""));
}

TEST(Launcher, ReportsWhetherTheProgramStartedWasMissingOrFailedAtOnce) {
  struct Case {
    std::vector<std::string> argv;
    LaunchResult result;
  };
  const Case cases[] = {
      {{"true"}, LaunchResult::Started},
      {{"sleep", "3"}, LaunchResult::Started},  // still running when we stop watching
      {{"/nonexistent/program"}, LaunchResult::NotFound},
      {{"no-such-program-on-the-path"}, LaunchResult::NotFound},
      {{"sh", "-c", "exit 3"}, LaunchResult::Failed},  // an opener that found nothing to open with
      {{}, LaunchResult::NotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.empty() ? std::string("(none)") : c.argv.back());
    EXPECT_EQ(LaunchDetached(c.argv), c.result);
  }
}

TEST(FolderBrowser, AsksTheScreenAndGivesTheChoice) {
  HeadlessUi ui;
  ui.AnswerFolderDialog("/tmp/keys");
  ui.AnswerFolderDialog(std::nullopt);
  EXPECT_EQ(ShellBrowseForFolder(nullptr, "Select path", "/tmp"), "/tmp/keys");
  EXPECT_EQ(ShellBrowseForFolder(nullptr, "Select path", "/tmp"), std::nullopt);
  ASSERT_EQ(ui.FolderDialogs().size(), 2u);
  EXPECT_EQ(ui.FolderDialogs()[0].title, "Select path");
  EXPECT_EQ(ui.FolderDialogs()[0].initialFolder, "/tmp");
  EXPECT_TRUE(ui.Failures().empty());
}

class Listener : public CWnd {
 public:
  BOOL OnDeviceChange(UINT event, uintptr_t) override {
    events.push_back(event);
    return TRUE;
  }
  std::vector<UINT> events;
};

TEST(DeviceNotices, AChangedSnapshotNotifiesTheWindow) {
  HeadlessUi ui;
  Window target(WindowKind::Dialog, 0, nullptr);
  Listener listener;
  listener.Attach(&target);
  std::string devices = "token A\n";
  {
    DeviceChangeWatcher watcher(&target, [&] { return devices; }, 1000);
    AdvanceTimers(2500);
    EXPECT_TRUE(listener.events.empty());
    devices += "token B\n";
    AdvanceTimers(1000);
    EXPECT_EQ(listener.events, std::vector<UINT>{DBT_DEVNODES_CHANGED});
    AdvanceTimers(3000);
    EXPECT_EQ(listener.events.size(), 1u);
  }
  devices = "";
  AdvanceTimers(3000);  // the watcher is gone: nothing more
  EXPECT_EQ(listener.events.size(), 1u);
  listener.Detach();
}

TEST(DeviceNotices, UsbSnapshotListsTheTree) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "001");
  WriteFileBytes(dir.file("001/002"), "");
  std::string before = UsbDeviceSnapshot(dir.str());
  EXPECT_NE(before.find("001/002"), std::string::npos);
  WriteFileBytes(dir.file("001/003"), "");
  EXPECT_NE(UsbDeviceSnapshot(dir.str()), before);
  EXPECT_EQ(UsbDeviceSnapshot(dir.file("none")), "");
}

}  // namespace
