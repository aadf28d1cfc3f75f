#include "platform/machine/identify_block.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/platform/machine/fake_sysfs.h"

namespace {

TEST(IdentifyBlock, ParsesTheKernelsIdText) {
  IdentifyBlock words{};
  for (int i = 0; i < kIdentifyWords; ++i) words[i] = static_cast<uint16_t>(i * 257 + 3);
  auto parsed = ParseAtaIdentifyText(FakeSysfs::AtaIdText(words));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, words);
}

TEST(IdentifyBlock, RefusesTextsThatAreNot256Words) {
  std::string full = FakeSysfs::AtaIdText(IdentifyBlock{});
  std::string upper = full;
  upper[0] = 'F';
  const std::string cases[] = {
      "",
      full.substr(0, full.size() - 5),   // 255 words
      full + "0000\n",                   // 257 words
      "00g0" + full.substr(4),           // not hexadecimal
      "00000" + full.substr(4),          // five digits
  };
  for (const auto& text : cases) EXPECT_FALSE(ParseAtaIdentifyText(text)) << text.substr(0, 12);
  EXPECT_TRUE(ParseAtaIdentifyText(upper));
}

TEST(IdentifyBlock, PacksTextHighByteFirstPaddedWithSpacesAndCut) {
  IdentifyBlock words{};
  PackIdentifyString(words, 23, 26, "AB");
  EXPECT_EQ(words[23], 0x4142);
  EXPECT_EQ(words[24], 0x2020);
  EXPECT_EQ(words[26], 0x2020);
  PackIdentifyString(words, 23, 26, "123456789");
  EXPECT_EQ(words[26], 0x3738);  // "9" does not fit the four words
  EXPECT_EQ(words[27], 0);

  IdentifyBlock block = MakeIdentifyBlock("M", "S", "F");
  EXPECT_EQ(block[0], kIdentifyFixedDevice);
  EXPECT_EQ(block[kIdentifyBufferSize], 0);
  EXPECT_EQ(block[kIdentifyModelFirst], 0x4D20);
  EXPECT_EQ(block[kIdentifySerialFirst], 0x5320);
  EXPECT_EQ(block[kIdentifyFirmwareFirst], 0x4620);
}

}  // namespace
