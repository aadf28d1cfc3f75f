// A user who reads Russian: the program's texts and its dialogs in Russian while a
// RussianUser lives, and a check that the boxes a run showed read in Russian throughout.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/texts.h"
#include "platform/ui/app.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/headless.h"
#include "tests/support/russian_text.h"

class RussianUser {
 public:
  RussianUser() { SetDialogLanguage("ru"); }
  ~RussianUser() { SetDialogLanguage("en"); }
  RussianUser(const RussianUser&) = delete;
  RussianUser& operator=(const RussianUser&) = delete;

 private:
  ForcedUiLanguage language_{UiLanguage::Russian};
};

// Each box shown from the `from`-th on reads in Russian, the paths and names it quotes
// (`named`) taken as they are; its caption is Russian, or the program's own name where
// the box has no caption of its own.
inline void ExpectBoxesReadInRussian(const std::vector<HeadlessUi::Box>& boxes, size_t from,
                                     const std::vector<std::string>& named) {
  for (size_t i = from; i < boxes.size(); ++i) {
    EXPECT_TRUE(ReadsInRussian(boxes[i].text, named)) << "box " << i;
    if (boxes[i].caption != ApplicationName()) {
      EXPECT_TRUE(ReadsInRussian(boxes[i].caption)) << "the caption of: " << boxes[i].text;
    }
  }
}
