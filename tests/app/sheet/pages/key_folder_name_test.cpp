/*
 * Tests how the key generation page names the folder a certificate-mode run creates. The name is
 * the common name from subject field 4 plus "_240105", with a number appended while any entry
 * holds that name in any letter case. The name is refused when the base is empty, the common name
 * is unsafe, or numbers 1 to 126 are all taken. Further tests cover the "save to" label for each
 * key card source, and the browse buttons that fill the card and folder edits from the fixture's
 * answered dialogs.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/sheet/key_generation_page.h"
#include "platform/ui/user_input.h"
#include "tests/app/sheet/pages/page_fixture.h"

namespace {

namespace fs = std::filesystem;
using KeyFolderNameTest = PageTest;

// Only subject field 4 is filled; the expected paths show the common name is read from there.
CertInfo WithCommonName(std::string cn) {
  CertInfo cert;
  cert.subject[4] = std::move(cn);
  return cert;
}

// What may hold a name in the base folder.
enum class Kind { Folder, File, LinkToNothing, LinkToFolder, Pipe };

struct Entry {
  Kind kind;
  std::string name;
};

// Links point into elsewhere, not into folder, so fs::remove on the entry deletes only the link. A
// dangling link or a fifo still holds the name although neither is a folder or a regular file.
// ASSERT_EQ inside this void helper only returns from Make; it does not stop the calling test.
void Make(const std::string& folder, const Entry& entry, const std::string& elsewhere) {
  const std::string path = folder + "/" + entry.name;
  switch (entry.kind) {
    case Kind::Folder:
      fs::create_directory(path);
      break;
    case Kind::File:
      WriteFileBytes(path, "x");
      break;
    case Kind::LinkToNothing:
      // "not-mounted" is never created, so this link dangles.
      fs::create_symlink(elsewhere + "/not-mounted", path);
      break;
    case Kind::LinkToFolder:
      fs::create_directory_symlink(elsewhere, path);
      break;
    case Kind::Pipe:
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
      break;
  }
}

// The run takes the page's name only where no entry of any kind holds it in any letter
// case (RefuseTakenName): the page takes the first name that is so free, never one the
// run would refuse.
TEST_F(KeyFolderNameTest, TheFirstNameNoEntryHoldsInAnyLetterCase) {
  // plain is the name taken when nothing holds it. Numbered variants append the digit directly, as
  // in Ivan_2401051, with no separator.
  std::string base = dir.str();
  std::string plain = base + "/Ivan_240105";
  // commonName defaults to "Ivan". The Cyrillic cases expect letter-case matching beyond ASCII, so
  // ИВАНОВ_240105 blocks Иванов_240105.
  struct Case {
    std::vector<Entry> entries;  // made first
    std::string expected;
    std::string commonName = "Ivan";
  } const cases[] = {
      {{}, plain},
      {{{Kind::Folder, "Ivan_240105"}}, plain + "1"},
      {{{Kind::Folder, "Ivan_240105"}, {Kind::Folder, "Ivan_2401051"}}, plain + "2"},
      {{{Kind::File, "Ivan_240105"}}, plain + "1"},
      {{{Kind::LinkToNothing, "Ivan_240105"}}, plain + "1"},
      {{{Kind::LinkToFolder, "Ivan_240105"}}, plain + "1"},
      {{{Kind::Pipe, "Ivan_240105"}}, plain + "1"},
      // Another letter case holds the name on the file system the key folders were made
      // on, as it does for the run that takes the name.
      {{{Kind::Folder, "IVAN_240105"}}, plain + "1"},
      {{{Kind::Folder, "ivan_240105"}, {Kind::Folder, "IVAN_2401051"}}, plain + "2"},
      {{{Kind::File, "ivan_240105"}}, plain + "1"},
      {{{Kind::LinkToNothing, "IVAN_240105"}, {Kind::Pipe, "iVAN_2401051"}}, plain + "2"},
      {{{Kind::Folder, "ИВАНОВ_240105"}}, base + "/Иванов_2401051", "Иванов"},
      {{{Kind::File, "иванов_240105"}, {Kind::Folder, "ИВАНОВ_2401051"}}, base + "/Иванов_2401052", "Иванов"},
      // Look-alikes are other names.
      {{{Kind::Folder, "IVAN_240105X"}, {Kind::Folder, "Ivan_24O105"}}, plain},
      {{{Kind::Folder, "Ивaнов_240105"}}, base + "/Иванов_240105", "Иванов"},  // a Latin "a"
  };
  // Each case removes its entries and requires the base to be empty again, so no name leaks into
  // the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    for (const Entry& e : c.entries) Make(base, e, cwd.str());
    KeyFolderName name = MakeKeyFolderName(base, WithCommonName(c.commonName));
    EXPECT_EQ(name.path, c.expected);
    EXPECT_EQ(name.error, "");
    for (const Entry& e : c.entries) fs::remove(dir.file(e.name));
    ASSERT_TRUE(fs::is_empty(base));
  }
  // A trailing separator on the base makes no double one.
  EXPECT_EQ(MakeKeyFolderName(base + "/", WithCommonName("Ivan")).path, plain);
}

// A base folder that cannot be listed, or is not there yet (the run makes it), holds
// only the names of the entries found by their very name.
TEST_F(KeyFolderNameTest, InABaseThatCannotBeListedOnlyTheVeryNameIsTaken) {
  std::string base = dir.str();
  std::string plain = base + "/Ivan_240105";
  const struct {
    const char* what;
    std::vector<Entry> entries;
    std::string expected;
  } cases[] = {
      {"nothing", {}, plain},
      {"a link of the name", {{Kind::LinkToNothing, "Ivan_240105"}}, plain + "1"},
      {"a file of the name, a folder of the first number", {{Kind::File, "Ivan_240105"}, {Kind::Folder, "Ivan_2401051"}}, plain + "2"},
      {"a folder in another letter case, not seen", {{Kind::Folder, "IVAN_240105"}}, plain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Entry& e : c.entries) Make(base, e, cwd.str());
    {
      // With every read step on the base failing from the first one on, the base cannot be listed.
      // Each candidate is then checked only by its exact name, so IVAN_240105 goes unseen while an
      // entry named exactly Ivan_240105, of any kind, still counts. Triggered proves the listing
      // was attempted.
      FileFailureSeam unlisted({.failAtStep = 1, .pathSuffix = base, .keepsFailing = true, .onlyStep = FileStep::Read});
      EXPECT_EQ(MakeKeyFolderName(base, WithCommonName("Ivan")).path, c.expected);
      EXPECT_TRUE(unlisted.Triggered());
    }
    for (const Entry& e : c.entries) fs::remove(dir.file(e.name));
  }
  // A base that does not exist yet is not an error; the name is built from it as it stands.
  EXPECT_EQ(MakeKeyFolderName(dir.file("new/keys"), WithCommonName("Ivan")).path, dir.file("new/keys/Ivan_240105"));
}

// Ivan_240105 and Ivan_2401051 through Ivan_240105126 all exist, so no candidate is free. The
// result is false, and the message quotes the unnumbered name.
TEST_F(KeyFolderNameTest, ANameWhoseEveryVariantIsTakenIsRefused) {
  fs::create_directory(dir.file("Ivan_240105"));
  for (int n = 1; n <= 126; ++n) fs::create_directory(dir.file("Ivan_240105" + std::to_string(n)));
  KeyFolderName name = MakeKeyFolderName(dir.str(), WithCommonName("Ivan"));
  EXPECT_FALSE(name);
  EXPECT_NE(name.error.find("Ivan_240105\" and each of its numbered variants exist already"),
            std::string::npos)
      << name.error;
}

// An empty base is refused rather than joined into "/Ivan_240105".
TEST_F(KeyFolderNameTest, AnEmptyFolderIsRefusedNotTheRoot) {
  KeyFolderName name = MakeKeyFolderName("", WithCommonName("Ivan"));
  EXPECT_FALSE(name);
  EXPECT_EQ(name.error, "Choose the folder for the keys first.");
}

TEST_F(KeyFolderNameTest, OnlyASafeCommonNameNamesAFolder) {
  // The refused names cover both separators, the dot names, a tab, DEL, and a 65-character name.
  // Every refusal message also states the 64-character limit, whatever the cause.
  const char* refused[] = {"", ".", "..", "../up", "a/b", "a\\b", "tab\there", "\x7f",
                           "12345678901234567890123456789012345678901234567890123456789012345"};
  for (const char* cn : refused) {
    KeyFolderName name = MakeKeyFolderName(dir.str(), WithCommonName(cn));
    EXPECT_FALSE(name) << cn;
    EXPECT_NE(name.error.find("cannot name the key folder"), std::string::npos) << cn;
    EXPECT_NE(name.error.find("at most 64 characters"), std::string::npos) << name.error;
  }
  // Dots inside a name, a name of only three dots, spaces, Cyrillic letters and exactly 64
  // characters are all taken unchanged.
  const char* accepted[] = {"Ivan Petrov", "Иван Петров", "a..b", "...",
                            "1234567890123456789012345678901234567890123456789012345678901234"};
  for (const char* cn : accepted) {
    EXPECT_EQ(MakeKeyFolderName(dir.str(), WithCommonName(cn)).path,
              dir.str() + "/" + cn + "_240105")
        << cn;
  }
}

// Fields 1, 2, 4, 5 and 6 are required: clearing any one of them fails the check. Clearing every
// other field from 0 to 11 leaves it complete.
TEST_F(KeyFolderNameTest, CertificateCompletenessNeedsFiveFields) {
  CertInfo cert;
  for (int field : {1, 2, 4, 5, 6}) cert.subject[field] = "x";
  EXPECT_TRUE(IsCertificateComplete(cert));
  for (int field : {1, 2, 4, 5, 6}) {
    CertInfo missing = cert;
    missing.subject[field].clear();
    EXPECT_FALSE(IsCertificateComplete(missing)) << field;
  }
  CertInfo others = cert;
  for (int field : {0, 3, 7, 8, 9, 10, 11}) others.subject[field].clear();
  EXPECT_TRUE(IsCertificateComplete(others));
}

struct SaveToCase {
  int source;
  std::string folder;
  std::string card;
  // source selects the key card source as in the expectations: 0 server, 1 file, 2 certificate
  // mode. folder goes into edit 1011 and card into edit 1002.
  std::string expected;  // "<dir>" stands for the temporary folder
};

// Source 0 shows an empty label. Source 1 joins the folder edit with the card's file name,
// stripped of its directory and ".dat", adding a separator only when the folder has none. Source 2
// shows the certificate folder name, or nothing when the folder is empty.
TEST_F(KeyFolderNameTest, SaveToLabelBySource) {
  config->cert = WithCommonName("Ivan");
  const SaveToCase cases[] = {
      {0, "/keys", "/cards/user01.dat", ""},
      {1, "/keys/", "/cards/user01.dat", "/keys/user01"},
      {1, "/keys", "user01.dat", "/keys/user01"},
      {1, "/", "/cards/user01.dat", "//user01"},
      {2, "<dir>/", "/cards/user01.dat", "<dir>/Ivan_240105"},
      {2, "", "/cards/user01.dat", ""},
  };
  Run([&](CMyPropertySheet& sheet) {
    for (const SaveToCase& c : cases) {
      auto expand = [&](std::string s) {
        if (s.rfind("<dir>", 0) == 0) s.replace(0, 5, dir.str());
        return s;
      };
      config->keyCardSource = c.source;
      sheet.page1.SetDlgItemText(1011, expand(c.folder));
      sheet.page1.SetDlgItemText(1002, c.card);
      sheet.page1.UpdateSaveToLabel();
      EXPECT_EQ(sheet.page1.GetDlgItemText(1032), expand(c.expected)) << c.source << c.folder;
      // saveToError is set only for source 2 with an empty folder, the one case here that the
      // folder naming refuses.
      EXPECT_EQ(sheet.page1.saveToError.empty(), c.source != 2 || !c.folder.empty());
    }
  });
}

// Clicking 1071 enters certificate mode, which builds the label from TrovaxFolder and the
// certificate. After the common name turns unsafe, UpdateControls empties the label and keeps the
// refusal in saveToError.
TEST_F(KeyFolderNameTest, CertificateModeShowsTheFolderTheRunUses) {
  config->cert = WithCommonName("Ivan");
  config->TrovaxFolder = dir.str();
  Run([&](CMyPropertySheet& sheet) {
    ASSERT_TRUE(UserClick(Item(sheet, 1071)));
    EXPECT_EQ(sheet.page1.saveToText, dir.str() + "/Ivan_240105");
    config->cert.subject[4] = "../escape";
    sheet.page1.UpdateControls();
    EXPECT_EQ(sheet.page1.saveToText, "");
    EXPECT_NE(sheet.page1.saveToError.find("cannot name the key folder"), std::string::npos);
  });
}

// Browsing with 1003 opens the dialog at the typed folder with a "*.dat" mask and requires an
// existing file. The answer fills the card edit and CardKeyFile, moves the folder edit to the
// card's folder with a trailing separator, loads the card text, and updates the label.
TEST_F(KeyFolderNameTest, BrowsingForAKeyCardMovesTheFolderToIt) {
  fs::create_directory(dir.file("cards"));
  std::string card = dir.file("cards/user01.dat");
  WriteFileBytes(card, "Version: 01\r\n");
  config->keyCardSource = 1;
  Run([&](CMyPropertySheet& sheet) {
    ASSERT_TRUE(UserClick(Item(sheet, 1067)));
    sheet.page1.SetDlgItemText(1002, dir.file("cards"));
    ui.AnswerFileDialog(card);
    ASSERT_TRUE(UserClick(Item(sheet, 1003)));
    ASSERT_EQ(ui.FileDialogs().size(), 1u);
    const FileDialogRequest& request = ui.FileDialogs()[0];
    EXPECT_EQ(request.initialPath, dir.file("cards") + "/*.dat");
    EXPECT_EQ(request.title, "Select key card file");
    ASSERT_EQ(request.filters.size(), 2u);
    EXPECT_EQ(request.filters[0].second, "*.dat");
    EXPECT_TRUE(request.mustExist);
    EXPECT_EQ(sheet.page1.GetDlgItemText(1002), card);
    EXPECT_EQ(config->CardKeyFile, card);
    EXPECT_EQ(sheet.page1.GetDlgItemText(1011), dir.file("cards") + "/");
    EXPECT_EQ(config->keyCardText, "Version: 01\r\n");
    EXPECT_EQ(sheet.page1.GetDlgItemText(1032), dir.file("cards") + "/user01");
    EXPECT_EQ(Item(sheet, 1003)->bitmap, 135);

    // Cancelled: nothing moves, the picture comes back.
    ui.AnswerFileDialog(std::nullopt);
    // The second request starts from the full card path the first answer left in 1002.
    ASSERT_TRUE(UserClick(Item(sheet, 1003)));
    EXPECT_EQ(sheet.page1.GetDlgItemText(1002), card);
    EXPECT_EQ(ui.FileDialogs()[1].initialPath, card);
    EXPECT_EQ(Item(sheet, 1003)->bitmap, 135);
  });
}

// The first folder dialog opens at the working folder. An answer fills 1011 and rebuilds the label
// from the card name; a cancel leaves 1011 as it was.
TEST_F(KeyFolderNameTest, BrowsingForTheFolder) {
  config->keyCardSource = 1;
  Run([&](CMyPropertySheet& sheet) {
    ASSERT_TRUE(UserClick(Item(sheet, 1067)));
    sheet.page1.SetDlgItemText(1002, "/cards/user01.dat");
    ui.AnswerFolderDialog(dir.str());
    ASSERT_TRUE(UserClick(Item(sheet, 1013)));
    EXPECT_EQ(sheet.page1.GetDlgItemText(1011), dir.str());
    EXPECT_EQ(sheet.page1.GetDlgItemText(1032), dir.str() + "/user01");
    ASSERT_EQ(ui.FolderDialogs().size(), 1u);
    EXPECT_EQ(ui.FolderDialogs()[0].initialFolder, cwd.str());
    ui.AnswerFolderDialog(std::nullopt);
    ASSERT_TRUE(UserClick(Item(sheet, 1013)));
    EXPECT_EQ(sheet.page1.GetDlgItemText(1011), dir.str());
    EXPECT_EQ(Item(sheet, 1013)->bitmap, 133);
  });
}

}  // namespace
