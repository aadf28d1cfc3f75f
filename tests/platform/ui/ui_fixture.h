// A headless screen for one test, and a small dialog to drive: a test fails on any
// box or dialog its script did not expect.
#pragma once

#include <gtest/gtest.h>

#include "platform/ui/dialog.h"
#include "platform/ui/headless.h"
#include "platform/ui/message_queue.h"

class UiTest : public ::testing::Test {
 protected:
  void TearDown() override {
    PumpPostedMessages();
    for (const std::string& f : ui.Failures()) ADD_FAILURE() << f;
    EXPECT_EQ(ui.Unused(), 0u) << "script steps left unused";
  }
  HeadlessUi ui;
};

// Template 9001: an edit, a digits-only edit, a radio group of three, a second group of
// two, a check box, a list, a label, a notifying picture, OK and Cancel.
inline constexpr const char* kTestTemplate = R"(dialog 9001 popup 200 120 "Test dialog"
font 8 "MS Sans Serif"
edit    100 10 10 100 14 "" autohscroll
edit    101 10 30 100 14 "" number
radio   110 10 50 40 10 "A" group
radio   111 60 50 40 10 "B"
edit    112 10 62 40 14 ""
radio   113 110 50 40 10 "C"
label   119 10 70 40 8 "Pick"
radio   120 60 70 40 10 "X" group
radio   121 110 70 40 10 "Y"
check   130 10 85 60 10 "Tick"
combo   140 80 85 80 60 "" vscroll
label   150 10 100 80 8 "label"
picture 160 100 100 15 13 "" bitmap=133 notify
defbutton 1 140 100 25 14 "OK"
button    2 170 100 25 14 "Cancel"
)";

void RegisterTestTemplate();
