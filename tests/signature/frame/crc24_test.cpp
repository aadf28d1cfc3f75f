#include "signature/frame/crc24.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CrcCase {
  std::string data;
  uint32_t crc;
};

// Values of the CRC-24/OPENPGP catalogue entry and from the armour examples ("abc" is the
// "=uhx7" line; the empty text is "=twTO").
const CrcCase kCases[] = {
    {"a", 0xF25713},
    {"abc", 0xBA1C7B},
    {"123456789", 0x21CF02},
    {"Hello, world!", 0x1BDF82},
};

TEST(Crc24, TableAndBitwiseFormsAgreeWithKnownValues) {
  Crc24Init(kCrc24Polynomial);
  for (const auto& c : kCases) {
    auto* bytes = reinterpret_cast<const uint8_t*>(c.data.data());
    EXPECT_EQ(Crc24Update(bytes, c.data.size(), kCrc24Init), c.crc) << c.data;
    EXPECT_EQ(Crc24UpdateBitwise(kCrc24Init, bytes, c.data.size()) & 0xFFFFFF, c.crc) << c.data;
  }
}

TEST(Crc24, FormsAgreeOnEveryByteValueAndInPieces) {
  Crc24Init(kCrc24Polynomial);
  uint8_t all[256];
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  uint32_t whole = Crc24Update(all, 256, kCrc24Init);
  EXPECT_EQ(Crc24UpdateBitwise(kCrc24Init, all, 256) & 0xFFFFFF, whole);
  uint32_t pieces = Crc24Update(all, 100, kCrc24Init);
  pieces = Crc24Update(all + 100, 156, pieces);
  EXPECT_EQ(pieces, whole);
}

}  // namespace
