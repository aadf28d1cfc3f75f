#include "binding/hex_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(HexText, WritesLowerCaseHighNibbleFirst) {
  const uint8_t bytes[] = {0x00, 0x0A, 0xF0, 0xFF, 0x5c};
  char out[10];
  BytesToHexLower(bytes, sizeof(bytes), out);
  EXPECT_EQ(std::string(out, 10), "000af0ff5c");
}

TEST(HexText, ReadsPairsUntilTheFirstNonDigit) {
  struct Case {
    const char* hex;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {}},                        // a lone digit is dropped
      {"0aFf", {0x0A, 0xFF}},           // either case
      {"abc", {0xAB}},                  // odd: the last digit is dropped
      {"ab\r", {0xAB}},                 // a CR behind the digits
      {"ab!cd", {0xAB}},                // junk ends the digits
      {"a!cd", {}},                     // even inside a pair
      {"12 34", {0x12}},
      {"0g", {}},
  };
  for (const auto& c : cases) {
    std::string hex = c.hex;
    // Exact-size copy, so the sanitizers see any read past the text.
    std::vector<char> input(hex.begin(), hex.end());
    std::vector<uint8_t> out(input.size() / 2);
    size_t n = HexToBytes(input.data(), input.size(), out.data());
    out.resize(n);
    EXPECT_EQ(out, c.bytes) << c.hex;
  }
}

}  // namespace
