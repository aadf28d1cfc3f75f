#include "platform/ui/controls.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ui/user_input.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

class Probe : public CDialog {
 public:
  Probe() : CDialog(9001) {
    Map().Command(EN_CHANGE, 100, [this] { edits.push_back(GetDlgItemText(100)); });
    Map().CommandRange(BN_CLICKED, 110, 130, [this] { ++clicks; });
    Map().Command(CBN_SELCHANGE, 140, [this] { ++selections; });
    Map().Command(STN_CLICKED, 160, [this] { ++pictureClicks; });
    // Edit 112 keeps at most four characters, putting the cut text back as the pages'
    // length limits do.
    Map().Command(EN_CHANGE, 112, [this] {
      if (GetDlgItemText(112).size() > 4) SetDlgItemText(112, GetDlgItemText(112).substr(0, 4));
    });
  }
  std::vector<std::string> edits;
  int clicks = 0, selections = 0, pictureClicks = 0;
};

// The screen's side: what the framework tells it to show again.
class MirrorLog : public HeadlessUi {
 public:
  void Changed(HWND w, Change what) override { changes.emplace_back(w, what); }
  int Count(HWND w, Change what) const {
    return static_cast<int>(std::count(changes.begin(), changes.end(), std::make_pair(w, what)));
  }
  std::vector<std::pair<HWND, Change>> changes;
};

class ControlsTest : public UiTest {
 protected:
  void SetUp() override {
    RegisterTestTemplate();
    ASSERT_TRUE(dlg.CreateFromTemplate(nullptr));
    dlg.ShowWindow(SW_SHOW);
  }
  void TearDown() override {
    dlg.DestroyWindow();
    UiTest::TearDown();
  }
  HWND Item(int id) { return dlg.m_hWnd->Child(id); }
  template <typename T>
  T* Get(int id) {
    return static_cast<T*>(dlg.GetDlgItem(id));
  }
  Probe dlg;
};

TEST_F(ControlsTest, CodeSettingAnEditsTextNotifiesButSelectionsAndChecksDoNot) {
  dlg.SetDlgItemText(100, "typed by code");
  EXPECT_EQ(dlg.edits, std::vector<std::string>{"typed by code"});
  dlg.SetDlgItemText(150, "a label says nothing");
  Get<CButton>(130)->SetCheck(BST_CHECKED);
  dlg.CheckRadioButton(110, 113, 111);
  Get<CComboBox>(140)->AddString("one");
  Get<CComboBox>(140)->SetCurSel(0);
  EXPECT_EQ(dlg.clicks, 0);
  EXPECT_EQ(dlg.selections, 0);
  EXPECT_EQ(dlg.edits.size(), 1u);
  EXPECT_EQ(dlg.IsDlgButtonChecked(130), 1u);
  EXPECT_EQ(dlg.GetCheckedRadioButton(110, 113), 111);
}

TEST_F(ControlsTest, TypingHonoursDigitsOnlyAndTheLengthLimit) {
  ASSERT_TRUE(UserType(Item(101), "12ab3-4"));
  EXPECT_EQ(dlg.GetDlgItemText(101), "1234");
  Get<CEdit>(100)->SetLimitText(5);
  ASSERT_TRUE(UserType(Item(100), "абвгдеж"));  // the limit counts characters
  EXPECT_EQ(dlg.GetDlgItemText(100), "абвгд");
  // Text set from code is not cut, as with the system's edit.
  dlg.SetDlgItemText(100, "longer than five");
  EXPECT_EQ(dlg.GetDlgItemText(100), "longer than five");
}

// A widget that made a change already shows it: writing it back while the user types
// would move the cursor and mangle the rest of the typing.
TEST_F(ControlsTest, WhatTheUserChangesReachesTheProgramOnceAndIsNotWrittenBack) {
  Get<CComboBox>(140)->AddString("one");
  Get<CComboBox>(140)->AddString("two");
  MirrorLog screen;
  ASSERT_TRUE(UserType(Item(100), "typ"));
  ASSERT_TRUE(UserType(Item(100), "typed"));
  ASSERT_TRUE(UserSelect(Item(140), 1));
  EXPECT_EQ(dlg.edits, (std::vector<std::string>{"typ", "typed"}));
  EXPECT_EQ(dlg.selections, 1);
  EXPECT_EQ(Get<CComboBox>(140)->GetCurSel(), 1);
  EXPECT_EQ(screen.Count(Item(100), Change::Text), 0);
  EXPECT_EQ(screen.Count(Item(140), Change::Selection), 0);

  // What the program sets is shown.
  dlg.SetDlgItemText(100, "by code");
  Get<CComboBox>(140)->SetCurSel(0);
  EXPECT_EQ(screen.Count(Item(100), Change::Text), 1);
  EXPECT_EQ(screen.Count(Item(140), Change::Selection), 1);
}

TEST_F(ControlsTest, CorrectionsOfWhatWasTypedAreWrittenBack) {
  MirrorLog screen;
  ASSERT_TRUE(UserType(Item(101), "12ab3"));  // digits only: the letters go
  EXPECT_EQ(dlg.GetDlgItemText(101), "123");
  EXPECT_EQ(screen.Count(Item(101), Change::Text), 1);
  ASSERT_TRUE(UserType(Item(112), "abcdef"));  // the handler cuts it to four
  EXPECT_EQ(dlg.GetDlgItemText(112), "abcd");
  EXPECT_EQ(screen.Count(Item(112), Change::Text), 1);
}

TEST_F(ControlsTest, RadioClickChecksOneButtonOfItsGroupOnly) {
  ASSERT_TRUE(UserClick(Item(120)));
  ASSERT_TRUE(UserClick(Item(110)));
  ASSERT_TRUE(UserClick(Item(113)));  // past a plain edit, still the same group
  EXPECT_EQ(dlg.IsDlgButtonChecked(110), 0u);
  EXPECT_EQ(dlg.IsDlgButtonChecked(113), 1u);
  EXPECT_EQ(dlg.IsDlgButtonChecked(120), 1u);  // the other group keeps its choice
  EXPECT_EQ(dlg.clicks, 3);
  ASSERT_TRUE(UserClick(Item(130)));
  ASSERT_TRUE(UserClick(Item(130)));
  EXPECT_EQ(dlg.IsDlgButtonChecked(130), 0u);
}

TEST_F(ControlsTest, HiddenOrDisabledControlsTakeNoInput) {
  dlg.GetDlgItem(130)->EnableWindow(FALSE);
  EXPECT_FALSE(UserClick(Item(130)));
  dlg.GetDlgItem(100)->ShowWindow(SW_HIDE);
  EXPECT_FALSE(UserType(Item(100), "x"));
  EXPECT_EQ(dlg.clicks, 0);
  EXPECT_TRUE(dlg.edits.empty());
  EXPECT_FALSE(UserClick(Item(150)));  // a label without notify
  EXPECT_TRUE(UserClick(Item(160)));   // a notifying picture
  EXPECT_EQ(dlg.pictureClicks, 1);
}

TEST_F(ControlsTest, ComboFindsEntriesByPrefixIgnoringCase) {
  auto* c = Get<CComboBox>(140);
  for (const char* s : {"file", "[0] Rutoken", "[1] eToken", "Россия", "[0] RUTOKEN ECP"}) c->AddString(s);
  struct Case {
    int after;
    const char* prefix;
    int found;
  } cases[] = {
      {-1, "FILE", 0}, {-1, "[0] ru", 1}, {1, "[0] ru", 4}, {4, "[0] ru", 1},
      {-1, "россия", 3}, {-1, "[2]", CB_ERR}, {-1, "", CB_ERR}, {-1, "file plus", CB_ERR},
  };
  for (const Case& k : cases) EXPECT_EQ(c->FindString(k.after, k.prefix), k.found) << k.prefix;
  c->SetCurSel(2);
  EXPECT_EQ(c->SelectString(-1, "nothing"), CB_ERR);
  EXPECT_EQ(c->GetCurSel(), 2);  // a miss keeps the selection
  EXPECT_EQ(dlg.GetDlgItemText(140), "[1] eToken");
  EXPECT_EQ(c->SetCurSel(9), CB_ERR);
  EXPECT_EQ(c->GetCurSel(), -1);
  ASSERT_TRUE(UserSelect(Item(140), 3));
  EXPECT_EQ(dlg.selections, 1);
  c->DeleteString(0);
  EXPECT_EQ(c->GetCurSel(), 2);
}

TEST(ListAndTabControls, SortedListsAndMovableTabs) {
  HeadlessUi ui;
  Window list(WindowKind::ListView, 1, nullptr);
  list.style = StyleReport | StyleSort;
  CListCtrl l;
  l.Attach(&list);
  l.InsertColumn(0, "Device", LVCFMT_LEFT, 90);
  l.InsertColumn(1, "User", LVCFMT_LEFT, 190);
  for (const char* s : {"b", "C", "a"}) l.SetItemText(l.InsertItem(l.GetItemCount(), s), 1, s);
  EXPECT_EQ(l.GetItemText(0, 0), "a");
  EXPECT_EQ(l.GetItemText(1, 1), "b");
  EXPECT_EQ(l.GetItemText(2, 0), "C");
  l.DeleteAllItems();
  EXPECT_EQ(l.GetItemCount(), 0);
  l.Detach();

  Window tab(WindowKind::Tab, 2, nullptr);
  CTabCtrl t;
  t.Attach(&tab);
  TCITEM item;
  item.mask = TCIF_TEXT | TCIF_PARAM;
  for (const char* s : {"one", "three"}) {
    item.text = s;
    t.InsertItem(t.GetItemCount(), item);
  }
  t.SetCurSel(1);
  item.text = "two";
  item.lParam = 42;
  EXPECT_EQ(t.InsertItem(1, item), 1);
  EXPECT_EQ(t.GetCurSel(), 2);  // the selected tab moved along
  TCITEM read;
  read.mask = TCIF_TEXT | TCIF_PARAM;
  read.cchTextMax = 3;
  ASSERT_TRUE(t.GetItem(1, &read));
  EXPECT_EQ(read.text, "tw");  // cut to the capacity, terminator included
  EXPECT_EQ(read.lParam, 42);
  EXPECT_TRUE(t.DeleteItem(0));
  EXPECT_EQ(t.GetCurSel(), 1);
  EXPECT_FALSE(t.DeleteItem(5));
  t.Detach();
}

TEST(DateTimeControl, PickingADateKeepsTheTimeOfDay) {
  HeadlessUi ui;
  Window parent(WindowKind::Dialog, 0, nullptr);
  parent.children.push_back(std::make_unique<Window>(WindowKind::DateTime, 5, &parent));
  Window* picker = parent.children.back().get();
  std::tm tm{};
  tm.tm_year = 124;
  tm.tm_mon = 0;
  tm.tm_mday = 5;
  tm.tm_hour = 9;
  tm.tm_min = 7;
  tm.tm_sec = 3;
  tm.tm_isdst = -1;
  static_cast<CDateTimeCtrl*>(HandlerOf(picker))->SetTime(std::mktime(&tm));
  ASSERT_TRUE(UserPickDate(picker, 2025, 3, 14));
  std::time_t t = static_cast<CDateTimeCtrl*>(HandlerOf(picker))->GetTime();
  std::tm out{};
  localtime_r(&t, &out);
  EXPECT_EQ(out.tm_year, 125);
  EXPECT_EQ(out.tm_mon, 2);
  EXPECT_EQ(out.tm_mday, 14);
  EXPECT_EQ(out.tm_hour, 9);
  EXPECT_EQ(out.tm_min, 7);
  EXPECT_EQ(out.tm_sec, 3);
}

TEST(DateTimeControl, APickedDateIsNotWrittenBackButTheProgramsIs) {
  MirrorLog screen;
  Window parent(WindowKind::Dialog, 0, nullptr);
  parent.children.push_back(std::make_unique<Window>(WindowKind::DateTime, 5, &parent));
  Window* picker = parent.children.back().get();
  auto* control = static_cast<CDateTimeCtrl*>(HandlerOf(picker));
  control->SetTime(1700000000);
  EXPECT_EQ(screen.Count(picker, Change::Time), 1);
  // Typing "11/22/2026" key by key passes through the years 2, 20 and 202.
  for (int year : {2, 20, 202, 2026}) ASSERT_TRUE(UserPickDate(picker, year, 11, 22));
  EXPECT_EQ(screen.Count(picker, Change::Time), 1);
  std::time_t t = control->GetTime();
  std::tm out{};
  localtime_r(&t, &out);
  EXPECT_EQ(out.tm_year + 1900, 2026);
  EXPECT_EQ(out.tm_mon + 1, 11);
  EXPECT_EQ(out.tm_mday, 22);
}

}  // namespace
