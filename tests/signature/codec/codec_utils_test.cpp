#include "signature/codec/codec_utils.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(CodecUtils, ParseDecimalTakesOnlyDigits) {
  const struct {
    const char* text;
    unsigned long value;
  } cases[] = {
      {nullptr, 0}, {"", 0},       {"0", 0},   {"00012345678", 12345678},
      {"12a", 0},   {"-1", 0},     {" 1", 0},  {"4294967296", 4294967296UL},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.value) << (c.text ? c.text : "null");
}

TEST(CodecUtils, SwapReversesBytes) {
  EXPECT_EQ(Swap16(0x1234), 0x3412);
  EXPECT_EQ(Swap32(0x12345678u), 0x78563412u);
  EXPECT_EQ(Swap32(Swap32(0xA1B2C3D4u)), 0xA1B2C3D4u);
}

TEST(CodecUtils, StoreRightAlignedPadsOrKeepsTheLastBytes) {
  const uint8_t source[5] = {1, 2, 3, 4, 5};
  uint8_t field[4];
  StoreRightAligned(source, 2, field, 4);
  EXPECT_EQ(std::vector<uint8_t>(field, field + 4), (std::vector<uint8_t>{0, 0, 1, 2}));
  StoreRightAligned(source, 5, field, 4);
  EXPECT_EQ(std::vector<uint8_t>(field, field + 4), (std::vector<uint8_t>{2, 3, 4, 5}));
  StoreRightAligned(source, 0, field, 4);
  EXPECT_EQ(std::vector<uint8_t>(field, field + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(CodecUtils, MpiBitLengthCountsFromTheFirstSetBit) {
  const struct {
    std::vector<uint8_t> field;
    int bits;
  } cases[] = {
      {{0, 0, 0}, 0},       {{0, 0, 1}, 1},   {{0, 0x80, 0}, 16},
      {{0, 0x7F, 0xFF}, 15}, {{0xFF, 0, 0}, 24}, {{}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MpiBitLength(c.field.data(), static_cast<int>(c.field.size())), c.bits);
  }
}

TEST(CodecUtils, ByteSumWrapsAt16Bits) {
  std::vector<uint8_t> bytes(300, 0xFF);
  EXPECT_EQ(ByteSum(bytes.data(), 300), static_cast<uint16_t>(300 * 255));
  EXPECT_EQ(ByteSum(bytes.data(), 0), 0);
}

TEST(CodecUtils, HexDumpSkipsLeadingZeros) {
  const uint8_t bytes[4] = {0, 0, 0xAB, 0x01};
  testing::internal::CaptureStdout();
  HexDump(bytes, 4);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ab 01 \n");
}

}  // namespace
