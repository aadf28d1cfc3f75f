#include "app/sheet/color_static.h"

#include <gtest/gtest.h>

#include "platform/ui/dialog.h"
#include "platform/ui/headless.h"
#include "platform/ui/window_tree.h"

namespace {

class Host : public CDialog {
 public:
  Host() : CDialog(104) {}
  void DoDataExchange(CDataExchange*) override {}
};

TEST(ColorStatic, PaintsItsOwnColoursThroughTheParentsColourRequest) {
  HeadlessUi ui;
  Host host;
  ASSERT_TRUE(host.CreateFromTemplate(nullptr));
  CColorStatic label;
  label.Attach(host.m_hWnd->Child(1058));
  // Never set: black text on the button face.
  ResolveControlColors(label.m_hWnd);
  EXPECT_EQ(label.m_hWnd->paintedText, RGB(0, 0, 0));
  EXPECT_EQ(label.m_hWnd->paintedBack, GetSysColor(COLOR_BTNFACE));
  // Setting the text colour repaints at once, the text unchanged.
  int before = label.m_hWnd->repaints;
  std::string text = label.GetWindowText();
  label.SetTextColor(RGB(200, 0, 0));
  EXPECT_EQ(label.m_hWnd->repaints, before + 1);
  EXPECT_EQ(label.m_hWnd->paintedText, RGB(200, 0, 0));
  EXPECT_EQ(label.GetWindowText(), text);
  label.SetBkColor(RGB(1, 2, 3));
  EXPECT_EQ(label.m_hWnd->paintedBack, RGB(1, 2, 3));
  // A plain label next to it keeps the system's colours.
  ResolveControlColors(host.m_hWnd->Child(1059));
  EXPECT_EQ(host.m_hWnd->Child(1059)->paintedText, RGB(0, 0, 0));
  label.Detach();
  host.DestroyWindow();
  EXPECT_TRUE(ui.Failures().empty());
}

}  // namespace
