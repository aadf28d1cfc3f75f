/*
 * Checks page 1's passphrase and PFX password fields. Each edit drives a strength label that names
 * the first unmet rule in red, or says the password is valid in green. A repeat field's label
 * turns green or red by an exact, case-sensitive comparison with its first copy. Typing past 32
 * characters is cut back with one warning box. With a token selected, the strength and match
 * labels do not react to typing.
 */
#include <gtest/gtest.h>

#include "app/sheet/key_generation_page.h"
#include "platform/ui/user_input.h"
#include "tests/app/sheet/pages/page_fixture.h"

namespace {

using PhraseFieldsTest = PageTest;

constexpr COLORREF kRed = RGB(127, 0, 0);
constexpr COLORREF kGreen = RGB(0, 127, 0);

// One row of the strength table: the whole text typed into a field, and the label text and colour
// expected right after it.
struct StrengthCase {
  const char* phrase;
  const char* text;
  COLORREF colour;
};

// The rows show the order in which rules are reported: upper case, lower case, digit, special
// symbol, then length. The last two rows show that a comma does not count as a special symbol and
// that a rejected character is reported once every other rule holds.
const StrengthCase kStrength[] = {
    {"", "*Have Upper case letter", kRed},
    {"abcdefg1!", "*Have Upper case letter", kRed},
    {"ABCDEFGH", "*Have Lower case letter", kRed},
    {"Abcdefgh", "*Have digit", kRed},
    {"Abcdefg1", "*Have special symbol", kRed},
    {"Ab1!", "*Have lehgth > 7", kRed},
    {"ab1", "*Have Upper case letter", kRed},  // the earliest rule, not the length
    {"Abcdefg1!", "*Password valid", kGreen},
    {"Абвгдеж1#", "*Password valid", kGreen},  // Cyrillic letters of both cases
    {"Abcdefg1,", "*Have special symbol", kRed},
    {"Abcdefg1!中", "*Has a character that cannot be used", kRed},
};

TEST_F(PhraseFieldsTest, StrengthNamesTheFirstMissingRule) {
  Run([&](CMyPropertySheet& sheet) {
    ASSERT_TRUE(UserClick(Item(sheet, 1071)));  // certificate mode shows the PFX fields
    for (const StrengthCase& c : kStrength) {
      // Each phrase goes into both edit and label pairs, so the two fields must keep the same
      // rules.
      for (auto [edit, label] : {std::pair{1007, &sheet.page1.m_phraseStrength},
                                 std::pair{1022, &sheet.page1.m_pfxStrength}}) {
        SCOPED_TRACE(testing::Message() << c.phrase << " in " << edit);
        // UserType replaces the field's whole text, so nothing from the previous row carries over.
        ASSERT_TRUE(UserType(Item(sheet, edit), c.phrase));
        EXPECT_EQ(label->GetWindowText(), c.text);
        EXPECT_EQ(label->TextColor(), c.colour);
      }
    }
  });
}

TEST_F(PhraseFieldsTest, RepeatLabelsShowWhetherTheCopiesAgree) {
  Run([&](CMyPropertySheet& sheet) {
    ASSERT_TRUE(UserClick(Item(sheet, 1071)));
    for (auto [first, repeat, label] :
         {std::tuple{1007, 1009, &sheet.page1.m_phraseMatch},
          std::tuple{1022, 1028, &sheet.page1.m_pfxMatch}}) {
      SCOPED_TRACE(first);
      EXPECT_EQ(label->TextColor(), RGB(0, 0, 0)) << "black until the repeat holds text";
      ASSERT_TRUE(UserType(Item(sheet, first), "Abcdefg1!"));
      ASSERT_TRUE(UserType(Item(sheet, repeat), "Abcdefg1!"));
      EXPECT_EQ(label->TextColor(), kGreen);
      ASSERT_TRUE(UserType(Item(sheet, repeat), "abcdefg1!"));
      EXPECT_EQ(label->TextColor(), kRed) << "case counts";
      ASSERT_TRUE(UserType(Item(sheet, first), "abcdefg1!"));
      EXPECT_EQ(label->TextColor(), kGreen) << "a change of the first copy counts too";
      ASSERT_TRUE(UserType(Item(sheet, repeat), ""));
      EXPECT_EQ(label->TextColor(), kGreen) << "an emptied repeat keeps the last colour";
    }
  });
}

TEST_F(PhraseFieldsTest, TheThirtyThirdCharacterGivesOneBox) {
  // Exactly 32 characters raise no box; appending one more character must leave these 32 in the
  // edit.
  std::string thirtyTwo(32, 'a');
  Run([&](CMyPropertySheet& sheet) {
    ASSERT_TRUE(UserClick(Item(sheet, 1071)));
    for (int edit : {1007, 1009, 1022, 1028}) {
      SCOPED_TRACE(edit);
      size_t boxes = ui.Boxes().size();
      ASSERT_TRUE(UserType(Item(sheet, edit), thirtyTwo));
      EXPECT_EQ(ui.Boxes().size(), boxes) << "32 characters are fine";
      // The reply is registered before the typing because the box appears inside UserType.
      ui.AnswerBox("Max count symbols for password is 32.", IDOK);
      ASSERT_TRUE(UserType(Item(sheet, edit), thirtyTwo + "Я"));
      EXPECT_EQ(sheet.page1.GetDlgItemText(edit), thirtyTwo);
      ASSERT_EQ(ui.Boxes().size(), boxes + 1);
      EXPECT_EQ(ui.Boxes().back().caption, "Error");
      EXPECT_EQ(ui.Boxes().back().type, MB_ICONWARNING);
    }
  });
}

TEST_F(PhraseFieldsTest, OnATokenThePhraseLabelsStayAlone) {
  config->tokensAvailable = 1;
  Run([&](CMyPropertySheet& sheet) {
    AddTokenEntry(sheet, "[0] Token");
    ASSERT_TRUE(UserSelect(Item(sheet, 1001), 1));
    // The selection's posted messages are run before the labels are read, so `before` holds the
    // token state.
    PumpPostedMessages();
    CColorStatic& strength = sheet.page1.m_phraseStrength;
    std::string before = strength.GetWindowText();
    // Control 1058's repaint count is kept so that an unchanged count afterwards shows typing
    // caused no redraw of it.
    int repaints = Item(sheet, 1058)->repaints;
    ASSERT_TRUE(UserType(Item(sheet, 1007), "Abcdefg1!"));
    EXPECT_EQ(strength.GetWindowText(), before);
    EXPECT_EQ(Item(sheet, 1058)->repaints, repaints);
    EXPECT_EQ(sheet.page1.m_phraseMatch.TextColor(), RGB(0, 0, 0));
    // The cap still holds for the token's password.
    ui.AnswerBox("Max count symbols for password is 32.", IDOK);
    ASSERT_TRUE(UserType(Item(sheet, 1007), std::string(40, 'x')));
    EXPECT_EQ(sheet.page1.GetDlgItemText(1007).size(), 32u);
  });
}

}  // namespace
