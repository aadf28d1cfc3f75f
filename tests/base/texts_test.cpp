// The base library's texts: the table lookup and printf into a string.
#include "base/texts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(BaseText, IsTheTableTextOfTheCurrentLanguage) {
  {
    ForcedUiLanguage english(UiLanguage::English);
    EXPECT_EQ(BaseText(142), "Error");
    EXPECT_EQ(BaseText(203), "");  // absent on purpose
    EXPECT_EQ(BaseText(99999), "");
  }
  ForcedUiLanguage russian(UiLanguage::Russian);
  EXPECT_EQ(BaseText(142), "Ошибка");
  EXPECT_EQ(BaseText(203), "");
}

TEST(FormatText, FillsTableTextsOfAnyLength) {
  ForcedUiLanguage english(UiLanguage::English);
  EXPECT_EQ(FormatText(BaseText(234).c_str(), 9, 10), "Attempts remaining 9 from 10");
  const std::string longName(5000, 'n');
  EXPECT_EQ(FormatText("[%s]", longName.c_str()), "[" + longName + "]");
  EXPECT_EQ(FormatText("%s", ""), "");
}

}  // namespace
