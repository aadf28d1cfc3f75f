/*
 * Tests the certificate settings dialog opened from page 1 of the main sheet. OpenSetup registers
 * the dialog steps with the headless UI and then clicks 1071 and 1097 on page 1, so the steps run
 * inside the dialog's modal loop. The tests check that each edit lands in its CertInfo subject
 * slot and that the serial is shown as the stored value plus one and saved on OK. They also check
 * that the validity pickers start at the fixed clock and one year later, that a serial which is
 * not an integer keeps the dialog open, that the close box changes nothing, and that complete
 * subject fields enable the sheet's Generate button.
 */
#include "app/sheet/cert_dialog.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/ui/user_input.h"
#include "tests/app/sheet/pages/page_fixture.h"

namespace {

using CertDialogTest = PageTest;

// Seconds in a 365-day year, 365 × 86400. The default end of validity is kFixedNow plus this
// value.
constexpr int64_t kOneYear = 31536000;

// Opens the certificate settings from page 1 (certificate mode) and runs `steps` in the
// dialog's loop.
void OpenSetup(HeadlessUi& ui, CMyPropertySheet& sheet,
               std::function<void(CWnd&)> steps) {
  // The hook must be registered before the clicks, because clicking 1097 enters the dialog's modal
  // loop, which the steps must end.
  ui.OnModal(std::move(steps));
  ASSERT_TRUE(UserClick(sheet.page1.m_hWnd->Child(1071)));
  ASSERT_TRUE(UserClick(sheet.page1.m_hWnd->Child(1097)));
}

HWND Field(CWnd& dialog, int id) { return dialog.m_hWnd->Child(id); }
void ClickOk(CWnd& dialog) { ASSERT_TRUE(UserClick(Field(dialog, IDOK))); }

TEST_F(CertDialogTest, EachEditLandsInItsSubjectField) {
  const struct {
    int edit;
    int field;
  } mapping[] = {{1004, 1}, {1012, 2}, {1008, 3}, {1010, 4}, {1020, 5}, {1026, 6},
                 {1033, 7}, {1023, 8}, {1017, 9}, {1029, 10}, {1036, 11}};
  config->cert.subject[0] = "KZ";
  Run([&](CMyPropertySheet& sheet) {
    OpenSetup(ui, sheet, [&](CWnd& dialog) {
      // Slot 0 was set to KZ, yet the combo shows RU (Russia), and after OK slot 0 holds RU.
      EXPECT_EQ(dialog.GetDlgItemText(1098), "RU (Russia)");
      for (auto m : mapping) {
        EXPECT_EQ(dialog.GetDlgItemText(m.edit), "") << m.edit;
        ASSERT_TRUE(UserType(Field(dialog, m.edit), "v" + std::to_string(m.field)));
      }
      ClickOk(dialog);
    });
    for (auto m : mapping) EXPECT_EQ(config->cert.subject[m.field], "v" + std::to_string(m.field));
    EXPECT_EQ(config->cert.subject[0], "RU");
    // Opening again shows what was stored.
    OpenSetup(ui, sheet, [&](CWnd& dialog) {
      for (auto m : mapping) EXPECT_EQ(dialog.GetDlgItemText(m.edit), "v" + std::to_string(m.field));
      UserClose(dialog.m_hWnd);
    });
  });
}

TEST_F(CertDialogTest, SerialValidityAndAlgorithm) {
  config->cert.serial = 41;
  config->cert.notBefore = 1000;
  config->cert.notAfter = 2000;
  Run([&](CMyPropertySheet& sheet) {
    OpenSetup(ui, sheet, [&](CWnd& dialog) {
      // The dialog shows the stored serial 41 plus one. The stored notBefore and notAfter of 1000
      // and 2000 are not shown; the pickers start at kFixedNow and kFixedNow + kOneYear.
      EXPECT_EQ(dialog.GetDlgItemText(1014), "42");
      EXPECT_EQ(dialog.GetDlgItemText(1086), "RSA\\sha256");
      EXPECT_EQ(Field(dialog, 1099)->time, static_cast<std::time_t>(kFixedNow));
      EXPECT_EQ(Field(dialog, 1100)->time, static_cast<std::time_t>(kFixedNow + kOneYear));
      // A date picked keeps the time of day.
      ASSERT_TRUE(UserPickDate(Field(dialog, 1099), 2025, 3, 10));
      ClickOk(dialog);
    });
    EXPECT_EQ(config->cert.serial, 42);
    EXPECT_EQ(config->cert.notBefore, 1741597623);  // 2025-03-10 09:07:03 UTC
    EXPECT_EQ(config->cert.notAfter, kFixedNow + kOneYear);
    OpenSetup(ui, sheet, [&](CWnd& dialog) { ClickOk(dialog); });
    EXPECT_EQ(config->cert.serial, 43) << "each OK raises the stored serial once more";
  });
}

TEST_F(CertDialogTest, TheSerialNeverOverflows) {
  // The constructor raises the serial by one but clamps it: INT_MAX stays INT_MAX rather than
  // wrapping, and -1 becomes 0.
  CertInfo info;
  info.serial = INT_MAX;
  EXPECT_EQ(CCertDialog(info, "x").info.serial, INT_MAX);
  info.serial = -1;
  EXPECT_EQ(CCertDialog(info, "x").info.serial, 0);
}

TEST_F(CertDialogTest, ASerialThatIsNoIntegerKeepsTheDialogOpen) {
  config->cert.serial = 7;
  Run([&](CMyPropertySheet& sheet) {
    ui.OnModal([&](CWnd& dialog) {
      ASSERT_TRUE(UserType(Field(dialog, 1004), "Moscow"));
      // An empty serial makes OK fail and leaves the dialog open, with the other entries as typed.
      ASSERT_TRUE(UserType(Field(dialog, 1014), ""));
      ClickOk(dialog);
      EXPECT_TRUE(IsWindow(dialog.m_hWnd));
      EXPECT_EQ(dialog.GetDlgItemText(1004), "Moscow") << "the user's entries stay";
      dialog.SetDlgItemText(1014, "99999999999");  // past the int range
      ClickOk(dialog);
      EXPECT_TRUE(IsWindow(dialog.m_hWnd));
    });
    // Both answers and the second modal hook are queued before the page clicks below, so they are
    // consumed in order as the dialog runs. Each failed OK shows one "Enter an integer." box.
    ui.AnswerBox("Enter an integer.", IDOK);
    ui.AnswerBox("Enter an integer.", IDOK);
    // After this hook types 12 and clicks OK, the serial stores 12, and subject[1] keeps the
    // Moscow typed in the first hook.
    ui.OnModal([&](CWnd& dialog) {
      ASSERT_TRUE(UserType(Field(dialog, 1014), "12"));
      ClickOk(dialog);
    });
    ASSERT_TRUE(UserClick(Item(sheet, 1071)));
    ASSERT_TRUE(UserClick(Item(sheet, 1097)));
    EXPECT_EQ(config->cert.serial, 12);
    EXPECT_EQ(config->cert.subject[1], "Moscow");
    EXPECT_EQ(ui.Boxes().size(), 2u);
  });
}

TEST_F(CertDialogTest, TheCloseBoxLeavesTheSettingsAlone) {
  config->cert.serial = 5;
  config->cert.subject[4] = "Ivan";
  // Copies the whole CertInfo before the run, so the serial, subject and notBefore can be compared
  // after the close box.
  CertInfo before = config->cert;
  Run([&](CMyPropertySheet& sheet) {
    OpenSetup(ui, sheet, [&](CWnd& dialog) {
      ASSERT_TRUE(UserType(Field(dialog, 1010), "Other"));
      // Closing through the close box discards the typed "Other"; subject[4] keeps Ivan.
      UserClose(dialog.m_hWnd);
    });
    EXPECT_EQ(config->cert.serial, before.serial);
    EXPECT_EQ(config->cert.subject[4], "Ivan");
    EXPECT_EQ(config->cert.notBefore, before.notBefore);
  });
}

TEST_F(CertDialogTest, CompleteSettingsEnableGenerateInCertificateMode) {
  Run([&](CMyPropertySheet& sheet) {
    // Generate starts enabled, but it is off while the dialog is open.
    CWnd* generate = sheet.GetDlgItem(IDOK);
    EXPECT_TRUE(generate->IsWindowEnabled());
    OpenSetup(ui, sheet, [&](CWnd& dialog) {
      EXPECT_FALSE(sheet.GetDlgItem(IDOK)->IsWindowEnabled());
      for (int id : {1004, 1012, 1010, 1020}) ASSERT_TRUE(UserType(Field(dialog, id), "x"));
      ClickOk(dialog);
    });
    EXPECT_FALSE(generate->IsWindowEnabled()) << "the given name (G) is still missing";
    OpenSetup(ui, sheet, [&](CWnd& dialog) {
      ASSERT_TRUE(UserType(Field(dialog, 1026), "y"));
      ClickOk(dialog);
    });
    EXPECT_TRUE(generate->IsWindowEnabled());
    EXPECT_EQ(sheet.page1.GetDlgItemText(1032), cwd.str() + "/x_240105")
        << "the folder follows the common name";
    // Clearing subject[6] directly and clicking 1071 makes the page check again and disable
    // Generate. Tab 1 enables it, returning to tab 0 disables it, and clicking radio 1068 enables
    // it again.
    config->cert.subject[6].clear();
    ASSERT_TRUE(UserClick(Item(sheet, 1071)));
    EXPECT_FALSE(generate->IsWindowEnabled());
    // Leaving and coming back to the page asks again.
    ASSERT_TRUE(UserPickTab(sheet.GetTabControl()->m_hWnd, 1));
    EXPECT_TRUE(generate->IsWindowEnabled()) << "Default is always there";
    ASSERT_TRUE(UserPickTab(sheet.GetTabControl()->m_hWnd, 0));
    EXPECT_FALSE(generate->IsWindowEnabled());
    ASSERT_TRUE(UserClick(Item(sheet, 1068)));
    EXPECT_TRUE(generate->IsWindowEnabled());
  });
}

}  // namespace
