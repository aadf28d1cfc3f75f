/*
 * Tests the Options page, which is page 4. Each check box is tied to an int Config field through a
 * member pointer with its default value. The proxy edits are enabled by the Use proxy box and
 * capped in length. The enhanced mode box adds the import tab, and the sheet's Default button
 * restores defaults across pages. A user click writes a box to config at once. Setting a box from
 * code changes only what the page's getters return, and config takes it when the sheet closes.
 */
#include "app/sheet/options_page.h"

#include <gtest/gtest.h>

#include "platform/ui/user_input.h"
#include "tests/app/sheet/pages/page_fixture.h"

namespace {

using OptionsPageTest = PageTest;

// id is the check box, field the int Config member it writes, byDefault the value Default
// restores.
struct OptionBox {
  int id;
  int Config::*field;
  int byDefault;
};

const OptionBox kBoxes[] = {
    {1047, &Config::addKeyCard2Path, 1}, {1049, &Config::openFolder, 1},
    {1057, &Config::savePath, 0},        {1063, &Config::saveCardPath, 0},
    {1055, &Config::copyPath, 1},        {1051, &Config::importKey, 1},
    {1053, &Config::extendedInt, 0},     {1060, &Config::useProxy, 0},
};

// Shows page 4 ("Options" is the last tab).
CMyPropertyPage4& ShowOptions(CMyPropertySheet& sheet) {
  CTabCtrl* tabs = sheet.GetTabControl();
  EXPECT_TRUE(UserPickTab(tabs->m_hWnd, tabs->GetItemCount() - 1));
  return sheet.page4;
}

HWND Box(CMyPropertySheet& sheet, int id) { return sheet.page4.m_hWnd->Child(id); }

TEST_F(OptionsPageTest, BoxesStartFromTheSettingsAndWriteThrough) {
  for (int flip : {0, 1}) {
    SCOPED_TRACE(flip);
    // flip 0 stores every default and flip 1 stores their opposites. Each box must start from its
    // field, and a click must invert the field at once.
    for (const OptionBox& b : kBoxes) config->*b.field = b.byDefault ^ flip;
    config->proxyAddress = "proxy:3128";
    config->proxyLogin = "user";
    config->proxyPassword = std::string_view("secret");
    config->useAdminToken = 1;
    Run([&](CMyPropertySheet& sheet) {
      CMyPropertyPage4& page = ShowOptions(sheet);
      // While Options is shown, the sheet's IDOK button reads "Default".
      EXPECT_EQ(sheet.GetDlgItemText(IDOK), "Default");
      for (const OptionBox& b : kBoxes) {
        EXPECT_EQ(page.IsDlgButtonChecked(b.id), static_cast<UINT>(b.byDefault ^ flip)) << b.id;
      }
      for (int id : {1075, 1089, 1090}) {
        EXPECT_EQ(page.GetDlgItem(id)->IsWindowEnabled(), flip == 1) << "proxy edits follow Use proxy";
      }
      EXPECT_EQ(page.GetDlgItemText(1075), "proxy:3128");
      EXPECT_EQ(page.GetDlgItemText(1089), "user");
      EXPECT_EQ(page.GetDlgItemText(1090), "secret");
      // Box 1062 stays hidden and unchecked even with useAdminToken set to 1.
      EXPECT_FALSE(page.GetDlgItem(1062)->IsWindowVisible());
      EXPECT_EQ(page.IsDlgButtonChecked(1062), BST_UNCHECKED);
      for (const OptionBox& b : kBoxes) {
        ASSERT_TRUE(UserClick(Box(sheet, b.id)));
        EXPECT_EQ(config->*b.field, b.byDefault ^ flip ^ 1) << b.id;
      }
      for (int id : {1075, 1089, 1090}) EXPECT_EQ(page.GetDlgItem(id)->IsWindowEnabled(), flip == 0);
    });
  }
}

TEST_F(OptionsPageTest, EnhancedModeBringsTheImportTab) {
  Run([&](CMyPropertySheet& sheet) {
    ShowOptions(sheet);
    ASSERT_TRUE(UserClick(Box(sheet, 1053)));
    EXPECT_EQ(TabTexts(sheet), (std::vector<std::string>{"Key generation", "Public key importation",
                                                         "Options"}));
    EXPECT_EQ(config->extendedInt, 1);
    ASSERT_TRUE(UserClick(Box(sheet, 1053)));
    EXPECT_EQ(TabTexts(sheet).size(), 2u);
  });
}

struct LimitCase {
  int edit;
  size_t limit;
  const char* message;
  std::string Config::*field;
};

// Text of exactly the limit is taken. One more character shows that edit's message and keeps only
// the first limit characters. The password cap of 32 brings the boxes shown to three.
TEST_F(OptionsPageTest, ProxyFieldsAreCappedWithTheirMessages) {
  config->useProxy = 1;
  const LimitCase cases[] = {
      {1075, 260, "Max count symbols for address is 260.", &Config::proxyAddress},
      {1089, 32, "Max count symbols for login is 32.", &Config::proxyLogin},
  };
  Run([&](CMyPropertySheet& sheet) {
    ShowOptions(sheet);
    for (const LimitCase& c : cases) {
      ASSERT_TRUE(UserType(Box(sheet, c.edit), std::string(c.limit, 'a')));
      EXPECT_EQ((*config).*c.field, std::string(c.limit, 'a'));
      ui.AnswerBox(c.message, IDOK);
      ASSERT_TRUE(UserType(Box(sheet, c.edit), std::string(c.limit + 1, 'b')));
      EXPECT_EQ((*config).*c.field, std::string(c.limit, 'b'));
    }
    ui.AnswerBox("Max count symbols for password is 32.", IDOK);
    ASSERT_TRUE(UserType(Box(sheet, 1090), std::string(33, 'p')));
    EXPECT_EQ(config->proxyPassword.view(), std::string(32, 'p'));
    EXPECT_EQ(ui.Boxes().size(), 3u);
  });
}

// With a token selected, Default resets the boxes, drops the import tab, sets keyLength to 1 and
// clears the proxy at once. After posted messages, pages 1 and 2 both return to key files.
TEST_F(OptionsPageTest, DefaultRestoresEverythingAndEveryPageShowsFile) {
  for (const OptionBox& b : kBoxes) config->*b.field = b.byDefault ^ 1;
  config->tokensAvailable = 1;
  config->proxyAddress = "proxy:3128";
  config->proxyLogin = "user";
  config->proxyPassword = std::string_view("secret");
  Run([&](CMyPropertySheet& sheet) {
    AddTokenEntry(sheet, "[0] Token");
    ASSERT_TRUE(UserSelect(Item(sheet, 1001), 1));
    PumpPostedMessages();
    ASSERT_EQ(sheet.page2.storageMode, 1);
    CMyPropertyPage4& page = ShowOptions(sheet);
    ASSERT_TRUE(UserClick(sheet.m_hWnd->Child(IDOK)));
    for (const OptionBox& b : kBoxes) {
      EXPECT_EQ(page.IsDlgButtonChecked(b.id), static_cast<UINT>(b.byDefault)) << b.id;
    }
    EXPECT_EQ(TabTexts(sheet), (std::vector<std::string>{"Key generation", "Keys on Token", "Options"}));
    EXPECT_EQ(config->extendedInt, 0);
    EXPECT_EQ(config->keyLength, 1);
    // The proxy is gone at once, before anything is saved.
    EXPECT_EQ(config->proxyAddress + config->proxyLogin, "");
    EXPECT_TRUE(config->proxyPassword.empty());
    EXPECT_EQ(page.GetDlgItemText(1075), "");
    PumpPostedMessages();
    EXPECT_EQ(sheet.page2.storageMode, 0);
    EXPECT_EQ(sheet.page1.GetLocationIndex(), 0) << "page 1 agrees: key files";
    EXPECT_EQ(config->engine, 0);
    for (int id : {1081, 1079, 1080}) EXPECT_TRUE(Item(sheet, id)->visible) << "the link row";
  });
  // The page's destruction saved the restored boxes.
  for (const OptionBox& b : kBoxes) EXPECT_EQ(config->*b.field, b.byDefault) << b.id;
}

// The getters read the boxes as they are now. SetCheck from code changes them without touching
// config, which takes the boxes only when the sheet closes.
TEST_F(OptionsPageTest, TheRunReadsTheBoxesAsTheyAreNow) {
  Run([&](CMyPropertySheet& sheet) {
    CMyPropertyPage4& page = ShowOptions(sheet);
    EXPECT_TRUE(page.IsOpenFolderOptionChecked());
    struct {
      CButton* box;
      bool (CMyPropertyPage4::*read)() const;
    } reads[] = {{&page.m_subfolder, &CMyPropertyPage4::IsSubfolderOptionChecked},
                 {&page.m_copyToImport, &CMyPropertyPage4::IsCopyToImportOptionChecked},
                 {&page.m_importKeys, &CMyPropertyPage4::IsImportKeysOptionChecked},
                 {&page.m_openFolder, &CMyPropertyPage4::IsOpenFolderOptionChecked}};
    for (auto r : reads) {
      EXPECT_TRUE((page.*r.read)());
      r.box->SetCheck(BST_UNCHECKED);  // from code: no notice, no save
      EXPECT_FALSE((page.*r.read)());
    }
    EXPECT_EQ(config->openFolder, 1);
  });
  EXPECT_EQ(config->openFolder, 0) << "saved when the sheet closed";
  EXPECT_EQ(config->addKeyCard2Path, 0);
}

}  // namespace
