#include <gtest/gtest.h>

#include "platform/ui/controls.h"
#include "platform/ui/window_tree.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

constexpr COLORREF kPink = RGB(255, 220, 220);
constexpr COLORREF kBlue = RGB(0, 0, 200);
constexpr COLORREF kGrey = RGB(200, 200, 200);

// A label that colours itself through the reflected request.
class SelfColoured : public CStatic {
 public:
  HBRUSH CtlColor(CDC* dc, UINT) override {
    dc->SetTextColor(kBlue);
    dc->SetBkColor(kGrey);
    return brush_;
  }

 private:
  CBrush brush_{kGrey};
};

// Paints the edit 100 pink through a brush, gives the label 150 a background colour
// without a brush, and lets the label 119 answer for itself.
class Painter : public CDialog {
 public:
  Painter() : CDialog(9001) {}
  BOOL OnInitDialog() override {
    self.Attach(m_hWnd->Child(119));
    return CDialog::OnInitDialog();
  }
  HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind) override {
    if (control->GetDlgCtrlID() == 100 && kind == CTLCOLOR_EDIT) return pink_;
    if (control->GetDlgCtrlID() == 150) {
      dc->SetBkColor(kGrey);
      return nullptr;
    }
    return CDialog::OnCtlColor(dc, control, kind);
  }
  SelfColoured self;

 private:
  CBrush pink_{kPink};
};

TEST_F(UiTest, TheColourHandlersAnswerReachesTheControl) {
  RegisterTestTemplate();
  Painter dlg;
  ASSERT_TRUE(dlg.CreateFromTemplate(nullptr));
  struct Case {
    int id;
    COLORREF text, back;
  };
  const Case cases[] = {
      {100, RGB(0, 0, 0), kPink},                // the parent's brush
      {150, RGB(0, 0, 0), kGrey},                // the parent's background colour, no brush
      {119, kBlue, kGrey},                       // reflected to the label itself
      {101, RGB(0, 0, 0), RGB(255, 255, 255)},   // an edit nobody colours: the window colour
      {130, RGB(0, 0, 0), RGB(240, 240, 240)},   // a check box: the dialog face
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Window* w = dlg.m_hWnd->Child(c.id);
    ResolveControlColors(w);
    EXPECT_EQ(w->paintedText, c.text);
    EXPECT_EQ(w->paintedBack, c.back);
  }
  dlg.self.Detach();
  dlg.DestroyWindow();
}

}  // namespace
