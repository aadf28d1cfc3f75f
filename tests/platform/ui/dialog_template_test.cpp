#include "platform/ui/dialog_template.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

#include "platform/ui/embedded_files.h"
#include "platform/ui/gdi.h"

namespace {

TEST(DialogTemplateParse, ReadsDialogFontAndControls) {
  TemplateParseResult r = ParseDialogTemplate(
      "# comment\n"
      "dialog 7 child 100 50 \"Caption \\\"q\\\"\"\n"
      "font 9 \"Tahoma\"\n"
      "edit 12 1 2 30 14 \"\" password number\n"
      "picture 13 40 2 15 13 \"\" bitmap=135 notify\n"
      "label -1 1 20 90 16 \"two\\nlines\\tand tab\" right\n");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.dialog.id, 7);
  EXPECT_TRUE(r.dialog.child);
  EXPECT_EQ(r.dialog.caption, "Caption \"q\"");
  EXPECT_EQ(r.dialog.fontSize, 9);
  EXPECT_EQ(r.dialog.fontFace, "Tahoma");
  ASSERT_EQ(r.dialog.items.size(), 3u);
  EXPECT_EQ(r.dialog.items[0].style, StylePassword | StyleNumber);
  EXPECT_EQ(r.dialog.items[1].bitmap, 135);
  EXPECT_EQ(r.dialog.items[2].id, -1);
  EXPECT_EQ(r.dialog.items[2].text, "two\nlines\tand tab");
  // Labels start a group, as the resource compiler makes them.
  EXPECT_EQ(r.dialog.items[2].style, StyleRight | StyleGroup);
}

TEST(DialogTemplateParse, RejectsMalformedLinesWithTheirNumber) {
  struct Case {
    const char* text;
    int line;
  } cases[] = {
      {"edit 1 1 1 1 1 \"\"\n", 1},
      {"dialog 1 child 10 10 \"x\"\nwidget 2 1 1 1 1 \"\"\n", 2},
      {"dialog 1 child 10 10 \"x\"\nedit 2 1 1 1 \"\"\n", 2},
      {"dialog 1 child 10 10 \"x\"\nedit 2 1 1 1 1 \"open\n", 2},
      {"dialog 1 child 10 10 \"x\"\nedit 2 1 1 1 1 \"\" shiny\n", 2},
      {"dialog 1 child 10 10 \"x\"\npicture 2 1 1 1 1 \"\"\n", 2},
      {"dialog 1 child 10 10 \"x\"\nedit 2 1 1 -5 1 \"\"\n", 2},
      {"dialog 1 window 10 10 \"x\"\n", 1},
      {"dialog 1 child 10 10 \"x\"\ndialog 2 child 10 10 \"y\"\n", 2},
      {"dialog 1 child 10 10 \"bad \\q\"\n", 1},
      {"", 0},
  };
  for (const Case& c : cases) {
    TemplateParseResult r = ParseDialogTemplate(c.text);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.line, c.line) << c.text;
    EXPECT_FALSE(r.error.empty());
  }
}

const int kTemplates[] = {104, 105, 106, 138, 139, 140, 276, 277};

TEST(ProgramTemplates, EveryFileParsesInBothLanguages) {
  for (const std::string& name : EmbeddedFileNames()) {
    if (name.rfind("dialogs/", 0) != 0) continue;
    auto file = FindEmbeddedFile(name);
    TemplateParseResult r = ParseDialogTemplate(
        std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
    EXPECT_TRUE(r.ok) << name << ":" << r.line << ": " << r.error;
  }
  for (int id : kTemplates) {
    EXPECT_NE(FindDialogTemplate(id, "en"), nullptr) << id;
    EXPECT_NE(FindDialogTemplate(id, "ru"), nullptr) << id;
  }
}

// The Russian copies differ from the English ones in their texts only.
TEST(ProgramTemplates, RussianCopiesHaveTheSameControls) {
  for (int id : kTemplates) {
    const DialogTemplate* en = FindDialogTemplate(id, "en");
    const DialogTemplate* ru = FindDialogTemplate(id, "ru");
    ASSERT_TRUE(en && ru) << id;
    EXPECT_EQ(en->cx, ru->cx);
    EXPECT_EQ(en->cy, ru->cy);
    EXPECT_EQ(en->child, ru->child);
    EXPECT_NE(en->caption, ru->caption) << id;
    ASSERT_EQ(en->items.size(), ru->items.size()) << id;
    for (size_t i = 0; i < en->items.size(); ++i) {
      const TemplateItem& a = en->items[i];
      const TemplateItem& b = ru->items[i];
      EXPECT_TRUE(a.kind == b.kind && a.id == b.id && a.x == b.x && a.y == b.y && a.cx == b.cx &&
                  a.cy == b.cy && a.style == b.style && a.bitmap == b.bitmap)
          << "template " << id << " item " << i;
    }
  }
}

TEST(ProgramTemplates, IdsAreUniqueAndControlsFitTheirDialog) {
  for (int id : kTemplates) {
    const DialogTemplate* t = FindDialogTemplate(id, "en");
    std::set<int> ids;
    for (const TemplateItem& item : t->items) {
      if (item.id != -1) {
        EXPECT_TRUE(ids.insert(item.id).second) << id << ": " << item.id;
      }
      EXPECT_LE(item.x + item.cx, t->cx) << id << ": " << item.id;
      // Drop-down lists give their dropped height; the closed box must fit.
      int height = item.kind == ControlKind::ComboBox ? 14 : item.cy;
      EXPECT_LE(item.y + height, t->cy) << id << ": " << item.id;
    }
  }
}

TEST(ProgramTemplates, KeyGenerationPageKeepsItsLayout) {
  const DialogTemplate* t = FindDialogTemplate(104, "en");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->caption, "Key generation");
  EXPECT_EQ(t->cx, 319);
  EXPECT_EQ(t->cy, 330);
  EXPECT_EQ(t->items.size(), 40u);
  const TemplateItem* login = t->Find(1072);
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(login->kind, ControlKind::Edit);
  EXPECT_TRUE(login->style & StyleNumber);
  EXPECT_EQ((std::array{login->x, login->y, login->cx, login->cy}), (std::array{57, 50, 94, 14}));
  EXPECT_TRUE(t->Find(1076)->style & StylePassword);
  EXPECT_TRUE(t->Find(1041)->style & StyleHidden);
  EXPECT_EQ(t->Find(1003)->bitmap, 135);
  EXPECT_EQ(t->Find(1013)->bitmap, 133);
  EXPECT_EQ(t->Find(1068)->text, "Get key card from Varnholt server");
  EXPECT_EQ(FindDialogTemplate(105, "en")->caption, "Public key importation");
  EXPECT_EQ(FindDialogTemplate(139, "en")->caption, "Keys on Token");
  EXPECT_EQ(FindDialogTemplate(140, "en")->caption, "Options");
}

TEST(ProgramTemplates, LanguageFallsBackToEnglish) {
  SetDialogLanguage("ru");
  EXPECT_EQ(FindDialogTemplate(140)->caption, "Настройки");
  SetDialogLanguage("de");
  EXPECT_EQ(DialogLanguage(), "en");
  EXPECT_EQ(FindDialogTemplate(140)->caption, "Options");
  EXPECT_EQ(FindDialogTemplate(4242), nullptr);
}

TEST(ProgramImages, BitmapsAndIconHaveTheirSizes) {
  struct Case {
    int id, cx, cy;
  } cases[] = {{128, 32, 32}, {130, 140, 36}, {133, 24, 22}, {134, 24, 22}, {135, 24, 22}, {136, 24, 22}};
  for (const Case& c : cases) {
    CSize s = BitmapResourceSize(c.id);
    EXPECT_EQ(s.cx, c.cx) << c.id;
    EXPECT_EQ(s.cy, c.cy) << c.id;
  }
  EXPECT_EQ(BitmapResourceSize(131).cx, 0);
  CBitmap missing;
  EXPECT_FALSE(missing.LoadBitmap(131));
}

}  // namespace
