#include "platform/ui/property_sheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "platform/ui/app.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/message_box.h"
#include "platform/ui/user_input.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

constexpr const char* kPageA = R"(dialog 9101 child 100 60 "Alpha"
edit 200 5 5 80 14 ""
)";
constexpr const char* kPageB = R"(dialog 9102 child 120 70 "Beta"
edit 300 5 5 80 14 ""
)";
constexpr const char* kPageC = R"(dialog 9103 child 90 50 "Gamma"
label 400 5 5 80 8 "third"
)";

class Page : public CPropertyPage {
 public:
  Page(int id, int editId, std::vector<std::string>& log) : CPropertyPage(id), edit_(editId), log_(log) {}
  void DoDataExchange(CDataExchange* dx) override {
    log_.push_back(Name() + (dx->m_bSaveAndValidate ? " save" : " load"));
    if (edit_) DDX_Text(dx, edit_, value);
    if (edit_) DDX_Text(dx, edit_, number);
  }
  BOOL OnInitDialog() override {
    log_.push_back(Name() + " init");
    return CPropertyPage::OnInitDialog();
  }
  void OnDestroy() override { log_.push_back(Name() + " destroy"); }
  std::string Name() const { return std::to_string(TemplateId()); }
  std::string value = "7";
  int number = 7;

 private:
  int edit_;
  std::vector<std::string>& log_;
};

class Sheet : public CPropertySheet {
 public:
  explicit Sheet(std::vector<std::string>& log)
      : CPropertySheet("Sheet"), a(9101, 200, log), b(9102, 300, log), c(9103, 0, log) {
    AddPage(&a);
    AddPage(&b);
    AddPage(&c);
    m_psh.dwFlags |= PSH_NOAPPLYNOW;
  }
  Page a, b, c;
};

class SheetTest : public UiTest {
 protected:
  void SetUp() override {
    for (const char* text : {kPageA, kPageB, kPageC}) {
      TemplateParseResult r = ParseDialogTemplate(text);
      ASSERT_TRUE(r.ok) << r.error;
      RegisterDialogTemplate(r.dialog);
    }
  }
  std::vector<std::string> log;
};

TEST_F(SheetTest, PagesAreMadeOnFirstActivationAndExchangeWhenLeftAndRevisited) {
  Sheet sheet(log);
  ui.OnModal([&](CWnd&) {
    EXPECT_EQ(log, (std::vector<std::string>{"9101 init", "9101 load"}));
    EXPECT_EQ(sheet.b.m_hWnd, nullptr);
    log.clear();
    sheet.a.SetDlgItemText(200, "12");
    ASSERT_TRUE(UserPickTab(sheet.GetTabControl()->m_hWnd, 1));
    EXPECT_EQ(log, (std::vector<std::string>{"9101 save", "9102 init", "9102 load"}));
    EXPECT_EQ(sheet.a.number, 12);
    EXPECT_FALSE(sheet.a.IsWindowVisible());
    EXPECT_TRUE(sheet.b.IsWindowVisible());
    log.clear();
    sheet.a.value = "99";
    ASSERT_TRUE(UserPickTab(sheet.GetTabControl()->m_hWnd, 0));
    EXPECT_EQ(log, (std::vector<std::string>{"9102 save", "9101 load"}));
    EXPECT_EQ(sheet.a.GetDlgItemText(200), "12") << "loads the members again: number last";
    log.clear();
    UserClick(sheet.m_hWnd->Child(IDCANCEL));
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  // Closing destroys the sheet, then its pages; a page never made gets nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"9101 destroy", "9102 destroy"}));
  EXPECT_EQ(sheet.a.m_hWnd, nullptr);
}

TEST_F(SheetTest, APageThatFailsToSaveIsNotLeft) {
  Sheet sheet(log);
  ui.OnModal([&](CWnd&) {
    sheet.a.SetDlgItemText(200, "not a number");
    ui.AnswerBox("Enter an integer.", IDOK);
    UserPickTab(sheet.GetTabControl()->m_hWnd, 1);
    EXPECT_EQ(sheet.GetActivePage(), &sheet.a);
    EXPECT_EQ(sheet.GetTabControl()->GetCurSel(), 0);
    EXPECT_EQ(sheet.b.m_hWnd, nullptr);
    UserClose(sheet.m_hWnd);  // the close box cancels without saving
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_EQ(ui.Boxes().size(), 1u);
}

TEST_F(SheetTest, TabsComeAndGoWithoutTouchingTheirPages) {
  Sheet sheet(log);
  ui.OnModal([&](CWnd&) {
    sheet.SetActivePage(1);
    sheet.SetActivePage(0);
    CTabCtrl* tabs = sheet.GetTabControl();
    HWND beta = sheet.b.m_hWnd;
    TCITEM item;
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.cchTextMax = 100;
    ASSERT_TRUE(tabs->GetItem(1, &item));
    EXPECT_EQ(item.text, "Beta");
    EXPECT_EQ(item.lParam, reinterpret_cast<LPARAM>(beta));
    ASSERT_TRUE(tabs->DeleteItem(1));
    EXPECT_EQ(tabs->GetItemCount(), 2);
    EXPECT_EQ(sheet.b.m_hWnd, beta);
    // Tab 1 is Gamma's now, and picking it shows Gamma, not the second page.
    UserPickTab(tabs->m_hWnd, 1);
    EXPECT_EQ(sheet.GetActivePage(), &sheet.c);
    item.mask = TCIF_TEXT | TCIF_PARAM | TCIF_IMAGE | TCIF_STATE;
    item.text = "Beta";
    item.lParam = reinterpret_cast<LPARAM>(beta);
    EXPECT_EQ(tabs->InsertItem(1, item), 1);
    UserPickTab(tabs->m_hWnd, 1);
    EXPECT_EQ(sheet.GetActivePage(), &sheet.b);
    EXPECT_EQ(sheet.b.m_hWnd, beta);
    EXPECT_EQ(std::count(log.begin(), log.end(), "9102 init"), 1);
    EXPECT_EQ(tabs->GetCurSel(), 1);
    UserClick(sheet.m_hWnd->Child(IDCANCEL));
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

TEST_F(SheetTest, OkSavesTheActivePageAndEnds) {
  Sheet sheet(log);
  ui.OnModal([&](CWnd&) {
    EXPECT_EQ(sheet.m_hWnd->Child(ID_APPLY_NOW), nullptr);  // no Apply button
    sheet.a.SetDlgItemText(200, "5");
    UserClick(sheet.m_hWnd->Child(IDOK));
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_EQ(sheet.a.number, 5);
}

// The sheet's buttons sit at its bottom right and are made left to right, which is the
// order Tab takes them in: the action button first.
TEST_F(SheetTest, TheButtonsAreMadeLeftToRightForTheTabOrder) {
  for (bool apply : {false, true}) {
    Sheet sheet(log);
    if (apply) sheet.m_psh.dwFlags &= ~PSH_NOAPPLYNOW;
    ui.OnModal([&](CWnd&) {
      std::vector<int> ids;
      int lastLeft = INT_MIN;  // the test pages are narrower than three buttons
      for (const auto& c : sheet.m_hWnd->children) {
        if (c->kind != WindowKind::PushButton) continue;
        ids.push_back(c->id);
        EXPECT_GT(c->rect.left, lastLeft);
        lastLeft = c->rect.right;
      }
      EXPECT_EQ(ids, apply ? (std::vector<int>{IDOK, IDCANCEL, ID_APPLY_NOW}) : (std::vector<int>{IDOK, IDCANCEL}));
      CRect margin = DialogUnitsToPixels(0, 0, 7, 7);
      EXPECT_EQ(lastLeft, sheet.m_hWnd->rect.Width() - margin.Width());
      UserClick(sheet.m_hWnd->Child(IDCANCEL));
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  }
}

class FilteringApp : public CWinApp {
 public:
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) msg->wParam = 0;
    return CWinApp::PreTranslateMessage(msg);
  }
};

TEST_F(SheetTest, EscapeCancelsUnlessTheProgramFiltersIt) {
  {
    Sheet sheet(log);
    ui.OnModal([&](CWnd&) { UserKey(sheet.a.m_hWnd->Child(200), VK_ESCAPE); });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  }
  FilteringApp app;
  Sheet sheet(log);
  ui.OnModal([&](CWnd&) {
    UserKey(sheet.a.m_hWnd->Child(200), VK_ESCAPE);
    EXPECT_TRUE(sheet.IsWindowVisible());
    UserKey(sheet.a.m_hWnd->Child(200), VK_RETURN);  // Enter presses OK
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
}

TEST_F(SheetTest, CtrlTabWalksThePagesBothWaysAndWraps) {
  Sheet sheet(log);
  ui.OnModal([&](CWnd&) {
    HWND edit = sheet.a.m_hWnd->Child(200);
    ASSERT_TRUE(UserNextPage(edit, -1));  // backwards from the first: the last
    EXPECT_EQ(sheet.GetActivePage(), &sheet.c);
    ASSERT_TRUE(UserNextPage(sheet.c.m_hWnd, 1));  // forwards from the last: the first
    EXPECT_EQ(sheet.GetActivePage(), &sheet.a);
    ASSERT_TRUE(UserNextPage(sheet.m_hWnd, 1));
    EXPECT_EQ(sheet.GetActivePage(), &sheet.b);
    EXPECT_EQ(sheet.GetTabControl()->GetCurSel(), 1);
    // A page that fails to save keeps the sheet where it is, as a picked tab does.
    sheet.b.SetDlgItemText(300, "not a number");
    ui.AnswerBox("Enter an integer.", IDOK);
    UserNextPage(sheet.m_hWnd, 1);
    EXPECT_EQ(sheet.GetActivePage(), &sheet.b);
    UserClose(sheet.m_hWnd);
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  // Outside a sheet there is nothing to walk.
  CDialog plain(9101);
  ASSERT_TRUE(plain.CreateFromTemplate(nullptr));
  EXPECT_FALSE(UserNextPage(plain.m_hWnd, 1));
  plain.DestroyWindow();
}

// A dialog whose button handler posts a message and then goes on.
class Poster : public CDialog {
 public:
  Poster() : CDialog(9001) {
    Map().Command(BN_CLICKED, 130, [this] {
      PostMessage(WM_USER + 5, 3, 0);
      order.push_back("handler end");
    });
    Map().Message(WM_USER + 5, [this](WPARAM w, LPARAM) {
      order.push_back("posted " + std::to_string(w));
      return LRESULT{0};
    });
    Map().Message(WM_TIMER, [this](WPARAM id, LPARAM) {
      order.push_back("timer " + std::to_string(id));
      return LRESULT{0};
    });
  }
  std::vector<std::string> order;
};

TEST_F(SheetTest, PostedMessagesRunAfterTheCurrentHandler) {
  RegisterTestTemplate();
  Poster dlg;
  ui.OnModal([&](CWnd&) {
    UserClick(dlg.m_hWnd->Child(130));
    EXPECT_EQ(dlg.order, std::vector<std::string>{"handler end"});
  });
  ui.OnModal([&](CWnd&) {
    EXPECT_EQ(dlg.order, (std::vector<std::string>{"handler end", "posted 3"}));
    dlg.SetTimer(9, 100);
    AdvanceTimers(250);
    dlg.KillTimer(9);
    AdvanceTimers(500);
    UserClick(dlg.m_hWnd->Child(IDCANCEL));
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(dlg.order, (std::vector<std::string>{"handler end", "posted 3", "timer 9", "timer 9"}));
  // What waits for a window that is gone is dropped.
  EXPECT_EQ(PostedMessageCount(), 0u);
}

TEST(HeadlessScript, UnexpectedBoxesAndIdleModalLoopsAreFailures) {
  HeadlessUi ui;
  EXPECT_EQ(MessageBoxA(nullptr, "Surprise", "Error", MB_YESNO), IDNO);
  ui.AnswerBox("expected text", IDYES);
  EXPECT_EQ(MessageBoxA(nullptr, "other text", "Error", MB_YESNO), IDYES);
  RegisterTestTemplate();
  CDialog dlg(9001);
  EXPECT_EQ(dlg.DoModal(), -1);  // nothing scripted: the loop ends at once
  ASSERT_EQ(ui.Failures().size(), 3u);
  EXPECT_NE(ui.Failures()[0].find("Surprise"), std::string::npos);
  EXPECT_NE(ui.Failures()[1].find("expected text"), std::string::npos);
  EXPECT_NE(ui.Failures()[2].find("Test dialog"), std::string::npos);
  EXPECT_EQ(CDialog(4242).DoModal(), -1);  // no such template
}

}  // namespace
