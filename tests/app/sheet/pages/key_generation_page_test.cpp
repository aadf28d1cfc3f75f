/*
 * Tests page 1 of the sheet, where keys are generated. It covers which controls show and enable
 * for each key card source and key location, and the link choice. It also checks that changes
 * clear a fetched card, and how stored location, key length and card file settings are taken up at
 * start. Each test runs the sheet through the fixture's Run and drives it with simulated clicks,
 * selections and typing. It then checks both the controls and the shared config the page writes
 * to.
 */
#include "app/sheet/key_generation_page.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/ui/user_input.h"
#include "tests/app/sheet/pages/page_fixture.h"

namespace {

using Page1Test = PageTest;

// The three controls of the link row, shown only while keys go to a file (location 0).
constexpr int kLinkIds[] = {1081, 1079, 1080};
// The controls whose enabling depends on the source: login and password edits (1072, 1076) for the
// server, card edit and browse button (1002, 1003) for a file, and the country list (1061) for
// both.
constexpr int kSourceEnabled[] = {1072, 1076, 1002, 1003, 1061};

struct VisibilityCase {
  int source;    // 0 server, 1 file, 2 certificate mode
  int location;  // 0 file, 1 a token
  bool linkRow, repeat, setup, pfx;
  const char* folderLabel;
  const char* phraseGroup;
  std::set<int> enabled;  // of the five source-dependent controls
};

// With a file location the link and repeat rows show. Certificate mode adds the setup controls,
// plus the pfx group only for a file. A token location hides both rows and switches the labels to
// token wording.
const VisibilityCase kVisibility[] = {
    {0, 0, true, true, false, false, "Path to folder where keys will be generated", "Key`s password",
     {1072, 1076, 1061}},
    {1, 0, true, true, false, false, "Path to folder where keys will be generated", "Key`s password",
     {1002, 1003, 1061}},
    {2, 0, true, true, true, true, "Save key and certificate", "Key`s password", {}},
    {0, 1, false, false, false, false, "Path to folder where file with public key will be created",
     "Token`s password", {1072, 1076, 1061}},
    {1, 1, false, false, false, false, "Path to folder where file with public key will be created",
     "Token`s password", {1002, 1003, 1061}},
    {2, 1, false, false, true, false, "Save certificate", "Token`s password", {}},
};

// Indexed by source: 1068 server, 1067 file, 1071 certificate mode.
const int kSourceRadio[] = {1068, 1067, 1071};

TEST_F(Page1Test, VisibilityAndEnablingFollowSourceAndLocation) {
  config->tokensAvailable = 1;
  Run([&](CMyPropertySheet& sheet) {
    AddTokenEntry(sheet, "[0] Token");
    for (const VisibilityCase& c : kVisibility) {
      SCOPED_TRACE(testing::Message() << "source " << c.source << ", location " << c.location);
      ASSERT_TRUE(UserSelect(Item(sheet, 1001), c.location));
      ASSERT_TRUE(UserClick(Item(sheet, kSourceRadio[c.source])));
      // Posted messages are run so that whatever the selection and click posted has taken effect
      // before the checks.
      PumpPostedMessages();
      EXPECT_EQ(config->keyCardSource, c.source);
      EXPECT_EQ(config->engine, c.location);
      for (int id : kLinkIds) EXPECT_EQ(Visible(sheet, id), c.linkRow) << id;
      for (int id : {1009, 1034, 1058}) EXPECT_EQ(Visible(sheet, id), c.repeat) << id;
      for (int id : {1097, 1048}) EXPECT_EQ(Visible(sheet, id), c.setup) << id;
      for (int id : {1096, 1022, 1028, 1038, 1064}) EXPECT_EQ(Visible(sheet, id), c.pfx) << id;
      EXPECT_EQ(sheet.page1.GetDlgItemText(1030), c.folderLabel);
      EXPECT_EQ(sheet.page1.GetDlgItemText(1101), c.phraseGroup);
      for (int id : kSourceEnabled) EXPECT_EQ(Enabled(sheet, id), c.enabled.count(id) == 1) << id;
      // The run finds the device by position.
      EXPECT_EQ(sheet.page1.SelectedDevice() != nullptr, c.location == 1);
      // Certificate mode picks "No" when no link choice was made.
      EXPECT_EQ(sheet.page1.GetLinkChoice(), c.source == 2 ? 0 : -1);
      // The next case must start from the server source. Unchecking 1079 undoes the choice
      // certificate mode made, so GetLinkChoice is -1 again.
      UserClick(Item(sheet, 1068));
      sheet.page1.CheckDlgButton(1079, BST_UNCHECKED);
    }
  });
}

// The stored HardArchor is dropped to -1 when the page opens. Clicking 1080 makes choice 1, and
// switching to certificate mode afterwards keeps it.
TEST_F(Page1Test, LinkChoiceIsNeverPresetAndCertificateModeOnlyFillsAGap) {
  config->HardArchor = 1;  // what the registry said last time
  Run([&](CMyPropertySheet& sheet) {
    EXPECT_EQ(sheet.page1.GetLinkChoice(), -1);
    EXPECT_EQ(config->HardArchor, -1);
    UserClick(Item(sheet, 1080));
    UserClick(Item(sheet, 1071));  // certificate mode keeps a choice made
    EXPECT_EQ(sheet.page1.GetLinkChoice(), 1);
    EXPECT_EQ(config->HardArchor, 1);
  });
}

// Countries 3 and 4 check the file radio and disable the server and certificate radios. Going back
// to country 0 enables them again but leaves file checked.
TEST_F(Page1Test, CountriesWithoutAKeyServerForceTheFileSource) {
  Run([&](CMyPropertySheet& sheet) {
    for (int country : {3, 4}) {
      UserClick(Item(sheet, 1068));
      ASSERT_TRUE(UserSelect(Item(sheet, 1061), country));
      EXPECT_EQ(sheet.page1.IsDlgButtonChecked(1067), BST_CHECKED);
      EXPECT_EQ(sheet.page1.IsDlgButtonChecked(1071), BST_UNCHECKED);
      EXPECT_FALSE(Enabled(sheet, 1068));
      EXPECT_FALSE(Enabled(sheet, 1071));
      EXPECT_EQ(config->keyCardSource, 1);
      EXPECT_EQ(config->country, country);
      ASSERT_TRUE(UserSelect(Item(sheet, 1061), 0));  // "Russia" enables them again
      EXPECT_TRUE(Enabled(sheet, 1068));
      EXPECT_TRUE(Enabled(sheet, 1071));
      EXPECT_EQ(sheet.page1.IsDlgButtonChecked(1067), BST_CHECKED);
    }
  });
}

// Changing the country, the key length list, the source or the location must each clear the card
// text and all three codes without raising a failure box. extendedInt shows the key length list,
// and its index 0 leaves 1024 bits with keyLength 0.
TEST_F(Page1Test, EveryChangeDropsTheHeldKeyCard) {
  config->extendedInt = 1;
  config->tokensAvailable = 1;
  std::function<void(CMyPropertySheet&)> changes[] = {
      [&](CMyPropertySheet& s) { ASSERT_TRUE(UserSelect(Item(s, 1061), 2)); },
      [&](CMyPropertySheet& s) { ASSERT_TRUE(UserSelect(Item(s, 1024), 0)); },
      [&](CMyPropertySheet& s) { ASSERT_TRUE(UserClick(Item(s, 1067))); },
      [&](CMyPropertySheet& s) { ASSERT_TRUE(UserSelect(Item(s, 1001), 0)); },
  };
  Run([&](CMyPropertySheet& sheet) {
    for (auto& change : changes) {
      config->keyCardText = "card";
      config->keyCardSD = config->keyCardAP = config->keyCardOP = "code";
      change(sheet);
      EXPECT_TRUE(ui.Failures().empty());
      EXPECT_EQ(config->keyCardText, "");
      EXPECT_EQ(config->keyCardSD + config->keyCardAP + config->keyCardOP, "");
    }
    EXPECT_EQ(sheet.page1.GetKeyBits(), 1024);
    EXPECT_EQ(config->keyLength, 0);
  });
}

// The saving exchange in UpdateControls strips spaces and tabs from both ends before storing.
TEST_F(Page1Test, LoginAndPasswordAreTrimmedAtEveryExchange) {
  Run([&](CMyPropertySheet& sheet) {
    sheet.page1.SetDlgItemText(1072, " 123 ");
    sheet.page1.SetDlgItemText(1076, "\t456  ");
    sheet.page1.UpdateControls();
    EXPECT_EQ(config->cardLogin, "123");
    EXPECT_EQ(config->cardPassword.view(), "456");
  });
}

// With nothing stored, the location list is hidden and "file" is chosen. The link row shows with
// no choice, the server radio is checked, and 2048 bits are used.
TEST_F(Page1Test, FirstStartWithAnEmptyRegistry) {
  Run([&](CMyPropertySheet& sheet) {
    EXPECT_FALSE(Visible(sheet, 1001));
    EXPECT_FALSE(Visible(sheet, 1045));
    EXPECT_EQ(sheet.page1.GetLocationIndex(), 0);
    EXPECT_EQ(sheet.page1.locationText, "file");
    for (int id : kLinkIds) EXPECT_TRUE(Visible(sheet, id));
    EXPECT_EQ(config->HardArchor, -1);
    EXPECT_EQ(sheet.page1.IsDlgButtonChecked(1068), BST_CHECKED);
    EXPECT_EQ(sheet.page1.GetKeyBits(), 2048);
    EXPECT_EQ(sheet.page1.m_country.GetLBText(3), "Store");
    EXPECT_EQ(sheet.page1.GetDlgItemText(1011), cwd.str());
    // The key name is ticked and carries the time with English month names.
    EXPECT_EQ(sheet.page1.IsDlgButtonChecked(1087), BST_CHECKED);
    EXPECT_EQ(sheet.page1.GetDlgItemText(1088), "Key [January 05, 2024 09:07:03]");
    EXPECT_TRUE(config->useKeyName);
    EXPECT_EQ(config->keyName, "Key [January 05, 2024 09:07:03]");
    // Unticking 1087 hides the key name edit, and ticking it again shows it.
    UserClick(Item(sheet, 1087));
    EXPECT_FALSE(Visible(sheet, 1088));
    UserClick(Item(sheet, 1087));
    EXPECT_TRUE(Visible(sheet, 1088));
    // The code phrase starts with its first rule in dark red.
    EXPECT_EQ(sheet.page1.GetDlgItemText(1058), "*Have Upper case letter");
    EXPECT_EQ(sheet.page1.m_phraseStrength.TextColor(), RGB(127, 0, 0));
  });
}

// Both the dialog language and the UI language are Russian, yet the month name in the key name
// stays English. The language is set back to "en" so later tests see English.
TEST_F(Page1Test, KeyNameMonthsStayEnglishInRussian) {
  SetDialogLanguage("ru");
  ForcedUiLanguage russian{UiLanguage::Russian};
  Run([&](CMyPropertySheet& sheet) {
    std::string name = sheet.page1.GetDlgItemText(1088);
    EXPECT_NE(name.find("January 05, 2024 09:07:03"), std::string::npos) << name;
  });
  SetDialogLanguage("en");
}

struct StoredLocation {
  int engine;
  int tokensAvailable;
};

// An engine past the list (3) or negative, with or without tokens, falls back to file. The index
// is 0, the engine is rewritten to 0, there is no device, and the link row shows.
TEST_F(Page1Test, AStoredLocationThatNamesNoDeviceIsFile) {
  for (StoredLocation c : {StoredLocation{3, 0}, StoredLocation{3, 1}, StoredLocation{-1, 0},
                           StoredLocation{-5, 1}}) {
    SCOPED_TRACE(c.engine);
    config->engine = c.engine;
    config->tokensAvailable = c.tokensAvailable;
    Run([&](CMyPropertySheet& sheet) {
      EXPECT_EQ(sheet.page1.GetLocationIndex(), 0);
      EXPECT_EQ(config->engine, 0);
      EXPECT_EQ(sheet.page1.SelectedDevice(), nullptr);
      for (int id : kLinkIds) EXPECT_TRUE(Visible(sheet, id));
    });
  }
}

struct StoredKeyLength {
  int stored;
  int selection;  // of the list
  int bits;
  int after;      // Config::keyLength after the first update
};

// Stored 0 gives index 0 and 1024 bits. Stored 1 and -1 both give index 1, 2048 bits and keyLength
// 1. Stored 7 leaves no selection and keyLength -1, yet GetKeyBits still gives 2048.
TEST_F(Page1Test, StoredKeyLength) {
  config->extendedInt = 1;  // the list is shown and left alone
  for (StoredKeyLength c : {StoredKeyLength{0, 0, 1024, 0}, StoredKeyLength{1, 1, 2048, 1},
                            StoredKeyLength{-1, 1, 2048, 1}, StoredKeyLength{7, -1, 2048, -1}}) {
    SCOPED_TRACE(c.stored);
    config->keyLength = c.stored;
    Run([&](CMyPropertySheet& sheet) {
      EXPECT_EQ(sheet.page1.m_keyLength.GetCurSel(), c.selection);
      EXPECT_EQ(sheet.page1.GetKeyBits(), c.bits);
      EXPECT_EQ(config->keyLength, c.after);
    });
  }
}

// a.dat was written after b.dat and is still the one offered, so the choice does not follow write
// order.
TEST_F(Page1Test, AKeyCardFileInTheCurrentFolderIsOffered) {
  WriteFileBytes(cwd.file("b.dat"), "card b");
  WriteFileBytes(cwd.file("a.dat"), "card a");
  Run([&](CMyPropertySheet& sheet) {
    EXPECT_EQ(config->CardKeyFile, cwd.file("a.dat"));
    EXPECT_EQ(sheet.page1.GetDlgItemText(1002), cwd.file("a.dat"));
  });
}

// A stored card file that exists is kept over a.dat in the working folder.
TEST_F(Page1Test, AStoredKeyCardFileThatExistsStays) {
  WriteFileBytes(cwd.file("a.dat"), "card a");
  config->CardKeyFile = dir.file("mine.dat");
  WriteFileBytes(config->CardKeyFile, "card");
  Run([&](CMyPropertySheet& sheet) {
    EXPECT_EQ(sheet.page1.GetDlgItemText(1002), dir.file("mine.dat"));
  });
}

// Devices are held by list position, with position 0 the "file" entry, so two equal labels stay
// distinct. Position 3 is the second "[1] A", whose device index is 2.
TEST_F(Page1Test, DevicesAreKeptByPositionAndMatchedExactly) {
  config->tokensAvailable = 1;
  Run([&](CMyPropertySheet& sheet) {
    CMyPropertyPage1& page = sheet.page1;
    AddTokenEntry(sheet, "[0] A2");
    AddTokenEntry(sheet, "[1] A");
    AddTokenEntry(sheet, "[1] A");
    ASSERT_TRUE(UserSelect(Item(sheet, 1001), 3));
    EXPECT_EQ(page.GetLocationIndex(), 3);
    ASSERT_NE(page.SelectedDevice(), nullptr);
    EXPECT_EQ(page.SelectedDevice()->index, 2) << "the second of two equal labels";
    // Loading the data again keeps the selection on the same entry, and a label that only
    // begins like another ("[1] A" and "[0] A2") never picks the other.
    page.UpdateData(FALSE);
    EXPECT_EQ(page.GetLocationIndex(), 3);
    page.SetDlgItemText(1011, "");  // unrelated
    // With no selection and locationText "[0] A", UpdateData(FALSE) matches labels exactly. "[0]
    // A2" is not taken, and the index becomes -1. DeviceAt gives nullptr both past the end (4) and
    // for the file entry (0).
    page.locationText = "[0] A";
    page.m_location.SetCurSel(-1);
    page.UpdateData(FALSE);
    EXPECT_EQ(page.GetLocationIndex(), -1);
    EXPECT_EQ(page.DeviceAt(4), nullptr);
    EXPECT_EQ(page.DeviceAt(0), nullptr);
  });
}

TEST_F(Page1Test, ARemovedTokenLeavesNoSelection) {
  config->tokensAvailable = 1;
  Run([&](CMyPropertySheet& sheet) {
    AddTokenEntry(sheet, "[0] Gone");
    ASSERT_TRUE(UserSelect(Item(sheet, 1001), 1));
    PumpPostedMessages();
    // After the rebuild, the old selection, the device list and any token entry are gone, and
    // "file" is again the first entry.
    sheet.page1.RefreshLocationCombo();  // the engines list no token here
    EXPECT_EQ(sheet.page1.GetLocationIndex(), -1);
    EXPECT_EQ(sheet.page1.SelectedDevice(), nullptr);
    EXPECT_TRUE(sheet.page1.devices.empty());
    EXPECT_EQ(sheet.page1.m_location.GetLBText(0), "file");
  });
}

// With no device the format is sha256. Of the two devices added by hand, the one built with 5
// gives sha1 and the one built with 2 gives sha256.
TEST_F(Page1Test, KeyFormatFollowsTheSelectedDevicesEngine) {
  config->tokensAvailable = 1;
  Run([&](CMyPropertySheet& sheet) {
    EXPECT_STREQ(sheet.page1.KeyFormatLabel(), "RSA\\sha256");
    sheet.page1.m_location.AddString("[0] T5");
    sheet.page1.devices.emplace_back(0, 5, "T5");
    sheet.page1.m_location.AddString("[0] T2");
    sheet.page1.devices.emplace_back(0, 2, "T2");
    UserSelect(Item(sheet, 1001), 1);
    EXPECT_STREQ(sheet.page1.KeyFormatLabel(), "RSA\\sha1");
    UserSelect(Item(sheet, 1001), 2);
    EXPECT_STREQ(sheet.page1.KeyFormatLabel(), "RSA\\sha256");
  });
}

// ResetLoginFields empties the login and password edits, the card text and the AP code, and
// restores the default key name. cardLogin keeps "123" because only a saving exchange writes it.
TEST_F(Page1Test, ResetLoginFieldsAfterARun) {
  Run([&](CMyPropertySheet& sheet) {
    sheet.page1.SetDlgItemText(1072, "123");
    sheet.page1.SetDlgItemText(1076, "456");
    sheet.page1.UpdateControls();
    config->keyCardText = "card";
    config->keyCardAP = "ap";
    sheet.page1.SetDlgItemText(1088, "my key");
    EXPECT_TRUE(sheet.page1.ResetLoginFields());
    EXPECT_EQ(sheet.page1.GetDlgItemText(1072), "");
    EXPECT_EQ(sheet.page1.GetDlgItemText(1076), "");
    EXPECT_EQ(config->cardLogin, "123") << "until the next saving exchange";
    EXPECT_EQ(config->keyCardText + config->keyCardAP, "");
    EXPECT_EQ(sheet.page1.GetDlgItemText(1088), "Key [January 05, 2024 09:07:03]");
  });
}

// The phrase strength text paints dark red on the button face colour, and the folder edit paints
// on white. Each handler returns a brush the page keeps.
TEST_F(Page1Test, PagesTakeBrushesTheyKeep) {
  Run([&](CMyPropertySheet& sheet) {
    sheet.page1.m_phraseStrength.RedrawWindow();
    EXPECT_EQ(Item(sheet, 1058)->paintedText, RGB(127, 0, 0));
    EXPECT_EQ(Item(sheet, 1058)->paintedBack, GetSysColor(COLOR_BTNFACE));
    HWND edit = Item(sheet, 1011);
    HandlerOf(edit)->RedrawWindow();
    EXPECT_EQ(edit->paintedBack, RGB(255, 255, 255));
  });
}

}  // namespace
