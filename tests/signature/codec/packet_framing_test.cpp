#include "signature/codec/packet_io.h"

#include <gtest/gtest.h>

#include <string>

#include "signature/codec/key_ring.h"
#include "tests/signature/codec/codec_test_support.h"

namespace {

int Parse(const Bytes& data) {
  return ParseKeyRing(data.data(), static_cast<int>(data.size()), nullptr, nullptr, nullptr,
                      nullptr, 0, nullptr);
}

TEST(PacketFraming, HeaderErrors) {
  const struct {
    const char* name;
    Bytes data;
    int code;
  } cases[] = {
      {"empty data", {}, 0},
      {"bit 7 clear", {0x19, 0x01, 0x00}, ERR_BAD_PACKET},
      {"new format CTB", {0xC0, 0x01, 0x00}, ERR_BAD_PACKET},
      {"length type 3", {0x9B, 0x00}, ERR_BAD_PACKET},
      {"length one past the data", {0xB4, 0x03, 'a', 'b'}, ERR_BAD_PACKET},
      {"four-byte length above 2^31", {0x8A, 0x80, 0x00, 0x00, 0x01, 0x00}, ERR_BAD_PACKET},
      {"length bytes missing", {0x99, 0x00}, ERR_STREAM_BOUNDS},
      {"unknown tags are skipped", {0xB8, 0x01, 0x00, 0xA8, 0x00}, 0},
      {"trust packet skipped", {0xB0, 0x01, 0x87}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.data), c.code) << c.name;
}

// Frames a body of the given size with WritePacket and reads it back.
TEST(PacketFraming, WriterChoosesCtbAndLengthType) {
  const struct {
    int tag;
    int length;
    uint8_t ctb;
    int headerLength;
  } cases[] = {
      {TagPublicKey, 140, 0x99, 3},   {TagSecretKey, 300, 0x95, 3},
      {TagSignature, 150, 0x89, 3},   {TagUserId, 11, 0xB4, 2},
      {TagTrust, 1, 0xB0, 2},         {TagPublicKey, 65535, 0x99, 3},
      {TagPublicKey, 65536, 0x9A, 5}, {TagUserId, 0, 0xB4, 2},
      // A user identifier too long for one length byte keeps its full length.
      {TagUserId, 256, 0xB5, 3},
  };
  for (const auto& c : cases) {
    Bytes body(static_cast<size_t>(c.length), 0x5A);
    Bytes out(static_cast<size_t>(c.length) + 8);
    PacketBody packet;
    packet.Init(body.data(), c.length, StreamWrite, c.tag);
    packet.size = c.length;
    PacketStream stream;
    stream.Init(out.data(), static_cast<int>(out.size()), StreamWrite);
    int written = 0;
    ASSERT_EQ(CodeOf([&] { written = WritePacket(stream, packet); }), 0);
    EXPECT_EQ(written, c.headerLength + c.length);
    EXPECT_EQ(out[0], c.ctb) << "tag " << c.tag << " length " << c.length;

    PacketStream in;
    in.Init(out.data(), written);
    PacketBody read;
    int consumed = 0;
    ASSERT_EQ(CodeOf([&] { consumed = ReadPacketHeader(in, &read); }), 0);
    EXPECT_EQ(consumed, written);
    EXPECT_EQ(read.tag, c.tag);
    EXPECT_EQ(read.Size(), c.length);
    EXPECT_EQ(read.data, out.data() + c.headerLength);
    EXPECT_EQ(in.Position(), written);
  }
}

TEST(PacketFraming, WritePacketNeedsRoomForTheWholePacket) {
  uint8_t body[10] = {};
  PacketBody packet;
  packet.Init(body, 10, StreamWrite, TagSignature);
  packet.size = 10;
  uint8_t out[12];
  PacketStream stream;
  stream.Init(out, 12, StreamWrite);
  EXPECT_EQ(CodeOf([&] { WritePacket(stream, packet); }), ERR_NO_MEMORY);
}

TEST(PacketFraming, UserIdIsCutToTheOutputSize) {
  std::string id(25, 'x');
  for (int i = 0; i < 25; ++i) id[static_cast<size_t>(i)] = static_cast<char>('a' + i);
  Bytes data = {0xB4, 25};
  data.insert(data.end(), id.begin(), id.end());
  char out[21];
  std::memset(out, '#', sizeof(out));
  ASSERT_EQ(ParseKeyRing(data.data(), static_cast<int>(data.size()), nullptr, nullptr, nullptr,
                         out, sizeof(out), nullptr),
            0);
  EXPECT_EQ(std::string(out), id.substr(0, 20));

  char one[1] = {'#'};
  ASSERT_EQ(ParseKeyRing(data.data(), static_cast<int>(data.size()), nullptr, nullptr, nullptr,
                         one, 1, nullptr),
            0);
  EXPECT_EQ(one[0], '\0');
  char untouched[4] = {'#', '#', '#', '#'};
  ASSERT_EQ(ParseKeyRing(data.data(), static_cast<int>(data.size()), nullptr, nullptr, nullptr,
                         untouched, 0, nullptr),
            0);
  EXPECT_EQ(untouched[0], '#') << "a size of 0 stores nothing";
}

TEST(PacketFraming, FieldReadersAreBigEndianAndBounded) {
  const uint8_t data[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE};
  PacketStream in;
  in.Init(data, sizeof(data));
  uint8_t b = 0;
  uint16_t w = 0;
  uint32_t d = 0;
  ASSERT_EQ(CodeOf([&] {
              b = ReadPacketByte(in);
              w = ReadPacketBE16(in);
              d = ReadPacketBE32(in);
            }),
            0);
  EXPECT_EQ(b, 0x12);
  EXPECT_EQ(w, 0x3456);
  EXPECT_EQ(d, 0x789ABCDEu);
  EXPECT_EQ(CodeOf([&] { ReadPacketByte(in); }), ERR_STREAM_BOUNDS);

  uint8_t buffer[7];
  PacketStream out;
  out.Init(buffer, sizeof(buffer), StreamWrite);
  ASSERT_EQ(CodeOf([&] {
              WritePacketByte(out, 0x12);
              WritePacketBE16(out, 0x3456);
              WritePacketBE32(out, 0x789ABCDE);
            }),
            0);
  EXPECT_EQ(Bytes(buffer, buffer + 7), Bytes(data, data + 7));
  EXPECT_EQ(ReadEmptyPacket(in), 0);
  EXPECT_EQ(WriteEmptyPacket(out), 0);
}

}  // namespace
