// The progress bar painted through the wxWidgets backend's drawing into a bitmap: the
// bar, the background and both text colours land where the layout puts them.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/app.h>
#include <wx/init.h>

#include <cstdlib>

#include "app/drawing/text_progress_ctrl.h"
#include "platform/ui/window_tree.h"
#include "platform/ui/wx/wx_paint.h"
#include "tests/app/drawing/drawing_fixture.h"

namespace {

class OffscreenPaint : public DrawingTest {};

bool Near(const wxImage& img, int x, int y, int r, int g, int b) {
  return std::abs(img.GetRed(x, y) - r) < 8 && std::abs(img.GetGreen(x, y) - g) < 8 &&
         std::abs(img.GetBlue(x, y) - b) < 8;
}

TEST_F(OffscreenPaint, HalfWayBarWithItsPercentage) {
  // A GUI application object, so that GTK opens the (virtual) display.
  wxApp::SetInstance(new wxApp);
  int argc = 1;
  char name[] = "offscreen_paint";
  char* argv[] = {name, nullptr};
  ASSERT_TRUE(wxEntryStart(argc, argv)) << "no display";
  struct Cleanup {
    ~Cleanup() { wxEntryCleanup(); }
  } cleanup;
  wxInitAllImageHandlers();

  CTextProgressCtrl bar;
  bar.Attach(Item(200));
  (void)bar.SendMessage(PBM_SETBARCOLOR, 0, RGB(0, 0, 200));
  (void)bar.SendMessage(PBM_SETBKCOLOR, 0, RGB(250, 250, 250));
  (void)bar.SendMessage(PBM_SETTEXTCOLOR, 0, RGB(0, 0, 0));
  (void)bar.SendMessage(PBM_SETTEXTBKCOLOR, 0, RGB(255, 255, 0));
  bar.SetPos(50);

  wxBitmap bitmap(204, 24);
  {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxRED_BRUSH);
    dc.Clear();
    WxPaintSink sink(dc);
    PaintWindow(bar.m_hWnd, sink);
  }
  bar.Detach();
  wxImage img = bitmap.ConvertToImage();
  if (const char* shot = std::getenv("TROVAX_PAINT_SHOT")) img.SaveFile(shot, wxBITMAP_TYPE_PNG);

  // Nothing of the red underneath is left: the edge, the bar and the rest cover it all.
  for (int x = 0; x < 204; ++x) {
    for (int y = 0; y < 24; ++y) ASSERT_FALSE(Near(img, x, y, 255, 0, 0)) << x << "," << y;
  }
  EXPECT_TRUE(Near(img, 10, 4, 0, 0, 200));       // the bar, left of the text
  EXPECT_TRUE(Near(img, 190, 4, 250, 250, 250));  // the background, right of it
  // The text straddles the bar's end at x = 102: yellow glyph pixels over the bar,
  // dark ones over the background.
  int yellow = 0, black = 0;
  for (int x = 60; x < 150; ++x) {
    for (int y = 2; y < 22; ++y) {
      if (x < 102 && img.GetRed(x, y) > 150 && img.GetGreen(x, y) > 150 && img.GetBlue(x, y) < 120) ++yellow;
      if (x >= 102 && img.GetRed(x, y) < 160 && img.GetGreen(x, y) < 160 && img.GetBlue(x, y) < 160) ++black;
    }
  }
  EXPECT_GT(yellow, 5);
  EXPECT_GT(black, 5);
}

}  // namespace
