// "Import" with page 1's location on a token: the token's password is asked for, a store
// of the foreign kind in the folder plays no part, and the wait labels of both pages are
// hidden again whatever the outcome.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/settings/config.h"
#include "app/sheet/main_sheet.h"
#include "platform/resources/string_table.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/headless.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/user_input.h"
#include "tests/app/runs/import/token/token_import_fixture.h"
#include "tests/signature/token/fixture/token_reader.h"
#include "tests/support/temp_dir.h"

namespace {

class SheetTokenImport : public ImportTokenTest {
 protected:
  void SetUp() override {
    ImportTokenTest::SetUp();
    if (IsSkipped()) return;
    SetDialogLanguage("en");
    Config* config = Config::Instance();
    config->tokensAvailable = 1;
    config->extendedInt = 1;
    config->engine = 1;  // the first token device
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    PumpPostedMessages();
    for (const std::string& f : ui_.Failures()) ADD_FAILURE() << f;
    EXPECT_EQ(ui_.Unused(), 0u) << "script steps left unused";
    ImportTokenTest::TearDown();
  }

  // Runs the sheet with the import page active, fills it, clicks "Import", then "Exit".
  void Import(const std::string& pin, const std::string& file, const std::string& expectedBox) {
    CMyPropertySheet sheet;
    ui_.OnModal([&](CWnd&) {
      PumpPostedMessages();
      ASSERT_EQ(sheet.page1.GetLocationIndex(), 1);
      ASSERT_TRUE(UserPickTab(sheet.GetTabControl()->m_hWnd, 1));
      ui_.AnswerBox(expectedBox, IDOK);
      UserType(sheet.page2.m_phrase.m_hWnd, pin);
      sheet.page2.m_folder.SetWindowText(folder_);  // hidden with the keys on a token
      UserType(sheet.page2.m_file.m_hWnd, file);
      UserClick(sheet.m_hWnd->Child(IDOK));
      EXPECT_FALSE(sheet.page1.m_wait.IsWindowVisible());
      EXPECT_FALSE(sheet.page2.m_wait.IsWindowVisible());
      UserClick(sheet.m_hWnd->Child(IDCANCEL));
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    ASSERT_EQ(ui_.Boxes().size(), 1u);
    EXPECT_EQ(ui_.Boxes()[0].text.find(expectedBox), 0u) << ui_.Boxes()[0].text;
  }

  std::string NetworkKeyFile() {
    std::string path = scratch_.file("network.iks");
    WriteFileBytes(path, *FindStringEntry(3));
    return path;
  }
  size_t ObjectsLabelled(const char* label) {
    TokenInspector token(EtTokenEngine, kUserPin);
    return token.WithLabel(label).size();
  }

  ForcedUiLanguage english_{UiLanguage::English};
  HeadlessUi ui_;
  std::string folder_ = scratch_.file("keys");
};

TEST_F(SheetTokenImport, AnEmptyPasswordAsksForTheTokenPassword) {
  Import("", NetworkKeyFile(), "You forgot to select Token password.\nSelect it, please.");
  EXPECT_EQ(ObjectsLabelled("quilo90000003"), 0u);
}

TEST_F(SheetTokenImport, AForeignStoreInTheFolderPlaysNoPart) {
  const std::string store = folder_ + "/pubkeys.key";
  const std::string foreign = "0000037301A1000002370000016700000000\r\nRADOR               00000007\r\n";
  WriteFileBytes(store, foreign);
  Import(kUserPin, NetworkKeyFile(), "Public key has been successfully imported from the file '");
  EXPECT_EQ(ObjectsLabelled("quilo90000003"), 1u);
  EXPECT_EQ(ReadFileBytes(store), foreign);
}

TEST_F(SheetTokenImport, AWrongPasswordIsNamedAndTheWaitLabelsAreHidden) {
  Import("wrong-pin", NetworkKeyFile(), "Invalid code phrase!");
  EXPECT_EQ(ObjectsLabelled("quilo90000003"), 0u);
}

}  // namespace
