// A headless screen with a small dialog holding a progress bar, and a sink that records
// what painting draws.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/headless.h"
#include "platform/ui/message_queue.h"

// Template 9101: a progress bar (200) 204 by 24 pixels with the headless base units,
// a frame (300) holding a label (301) and an edit (302) and a button (303) on its top
// edge, and two controls below it (310, 311).
inline constexpr int kDrawingTemplate = 9101;

class Recorder : public PaintSink {
 public:
  struct Fill {
    CRect rect;
    COLORREF color;
  };
  void DrawBitmap(const DrawOp& op) override { bitmaps.push_back(op); }
  void FillRect(const CRect& rect, COLORREF color) override { fills.push_back({rect, color}); }
  void DrawText(const TextOp& op) override { texts.push_back(op); }

  std::vector<DrawOp> bitmaps;
  std::vector<Fill> fills;
  std::vector<TextOp> texts;
};

class DrawingTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  HWND Item(int id) { return dlg.m_hWnd->Child(id); }

  HeadlessUi ui;
  CDialog dlg{kDrawingTemplate};
};
