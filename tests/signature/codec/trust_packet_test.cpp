#include "signature/codec/trust_packet.h"

#include <gtest/gtest.h>

#include "signature/codec/packet_tag.h"
#include "tests/signature/codec/codec_test_support.h"

namespace {

TEST(TrustPacket, ExtraByteOnlyAfterTheValueOne) {
  const struct {
    Bytes body;
    uint8_t value;
    uint8_t extra;
    int consumed;
  } cases[] = {
      {{0x87}, 0x87, 0xEE, 1},
      {{0xC7, 0x05}, 0xC7, 0xEE, 1},  // a second byte after another value is not read
      {{0x01, 0x05}, 0x01, 0x05, 2},
      {{0x01}, 0x01, 0xEE, 1},
  };
  for (const auto& c : cases) {
    PacketBody body;
    body.Init(c.body.data(), static_cast<int>(c.body.size()), TagTrust);
    TrustRecord record{0, 0xEE};
    int consumed = 0;
    ASSERT_EQ(CodeOf([&] { consumed = ReadTrustPacket(body, &record); }), 0);
    EXPECT_EQ(record.value, c.value);
    EXPECT_EQ(record.extra, c.extra);
    EXPECT_EQ(consumed, c.consumed);
  }

  PacketBody empty;
  empty.Init(static_cast<const void*>(nullptr), 0, TagTrust);
  TrustRecord record{};
  EXPECT_EQ(CodeOf([&] { ReadTrustPacket(empty, &record); }), ERR_STREAM_BOUNDS);

  for (const TrustRecord& written : {TrustRecord{0x03, 9}, TrustRecord{0x01, 9}}) {
    uint8_t buffer[4];
    PacketBody out;
    out.Init(buffer, sizeof(buffer), StreamWrite, TagTrust);
    int length = 0;
    ASSERT_EQ(CodeOf([&] { length = WriteTrustPacket(out, written); }), 0);
    EXPECT_EQ(length, written.value == 1 ? 2 : 1);
    EXPECT_EQ(buffer[0], written.value);
    if (length == 2) {
      EXPECT_EQ(buffer[1], 9);
    }
  }
}

}  // namespace
