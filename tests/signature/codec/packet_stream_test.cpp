#include "signature/codec/packet_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/signature/codec/codec_test_support.h"

namespace {

TEST(PacketStream, ReadNeedsReadModeAndEnoughBytes) {
  const uint8_t data[4] = {1, 2, 3, 4};
  PacketStream in;
  in.Init(data, 4);
  EXPECT_EQ(in.Size(), 4);
  uint8_t out[4] = {};
  EXPECT_EQ(CodeOf([&] { in.Read(out, 3); }), 0);
  EXPECT_EQ(out[2], 3);
  EXPECT_EQ(CodeOf([&] { in.Read(out, 2); }), ERR_STREAM_BOUNDS);
  EXPECT_EQ(in.Position(), 3) << "a refused read moves nothing";
  EXPECT_EQ(CodeOf([&] { in.Read(out, -1); }), ERR_STREAM_BOUNDS);

  uint8_t buffer[4];
  PacketStream out_stream;
  out_stream.Init(buffer, 4, StreamWrite);
  EXPECT_EQ(CodeOf([&] { out_stream.Read(out, 1); }), ERR_STREAM_BOUNDS);
  EXPECT_EQ(CodeOf([&] { in.Write(out, 1); }), ERR_STREAM_BOUNDS);
}

TEST(PacketStream, WriteGrowsSizeAndRefusesPastCapacity) {
  uint8_t buffer[6] = {};
  PacketStream out;
  out.Init(buffer, 6, StreamWrite);
  EXPECT_EQ(out.Size(), 0);
  EXPECT_EQ(CodeOf([&] { out.Write("abcd", 4); }), 0);
  EXPECT_EQ(out.Size(), 4);
  EXPECT_EQ(CodeOf([&] { out.Seek(1, SeekStart); }), 0);
  EXPECT_EQ(CodeOf([&] { out.Write("X", 1); }), 0);
  EXPECT_EQ(out.Size(), 4) << "writing below the end keeps the size";
  EXPECT_EQ(CodeOf([&] { out.Seek(0, SeekEnd); }), 0);
  EXPECT_EQ(CodeOf([&] { out.Write("xyz", 3); }), ERR_NO_MEMORY);
  EXPECT_EQ(CodeOf([&] { out.Write("xy", 2); }), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 6), "aXcdxy");
}

TEST(PacketStream, PrintfCutsTextAndMovesToEndOfRoom) {
  char buffer[8];
  PacketStream out;
  out.Init(buffer, 8, StreamWrite);
  int moved = 0;
  EXPECT_EQ(CodeOf([&] { moved = out.Printf("%s", "abc"); }), 0);
  EXPECT_EQ(moved, 3);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(CodeOf([&] { moved = out.Printf("%d", 123456789); }), 0);
  EXPECT_EQ(moved, 5);
  EXPECT_EQ(out.Position(), 8);
  EXPECT_EQ(out.Size(), 8);
  EXPECT_STREQ(buffer, "abc1234") << "always terminated inside the room";
  EXPECT_EQ(CodeOf([&] { moved = out.Printf("more"); }), 0) << "no room is not an error";
  EXPECT_EQ(moved, 0);

  const char text[] = "x";
  PacketStream in;
  in.Init(text, 1);
  EXPECT_EQ(CodeOf([&] { in.Printf("x"); }), ERR_STREAM_BOUNDS);
}

struct LineCase {
  std::string data;
  int size;
  std::vector<std::string> lines;  // read one after the other; then the end
};

TEST(PacketStream, ReadLineSplitsDropsCrAndCuts) {
  const LineCase cases[] = {
      {"abc\r\ndef", 16, {"abc", "def"}},
      {"a\rb\r\n\nc\n", 16, {"ab", "", "c"}},
      {std::string("one\0two", 7), 16, {"one", "two"}},
      {"abcdefgh\nxy", 4, {"abc", "xy"}},  // the rest of a long line is consumed
      {"\n", 16, {""}},
  };
  for (const auto& c : cases) {
    PacketStream in;
    in.Init(c.data.data(), static_cast<int>(c.data.size()));
    for (const auto& expected : c.lines) {
      char line[16];
      int stored = -1;
      ASSERT_EQ(CodeOf([&] { stored = in.ReadLine(line, c.size); }), 0) << c.data;
      EXPECT_EQ(std::string(line), expected) << c.data;
      EXPECT_EQ(stored, static_cast<int>(expected.size()));
    }
    char line[16];
    EXPECT_EQ(CodeOf([&] { in.ReadLine(line, c.size); }), ERR_STREAM_BOUNDS) << c.data;
  }
}

TEST(PacketStream, SeekStaysInsideCapacity) {
  uint8_t buffer[10];
  PacketStream out;
  out.Init(buffer, 10, StreamWrite);
  int at = -1;
  EXPECT_EQ(CodeOf([&] { at = out.Seek(7, SeekStart); }), 0);
  EXPECT_EQ(at, 7);
  EXPECT_EQ(out.Size(), 7) << "seeking past the end raises the size";
  EXPECT_EQ(CodeOf([&] { at = out.Seek(-2, SeekCurrent); }), 0);
  EXPECT_EQ(at, 5);
  EXPECT_EQ(CodeOf([&] { at = out.Seek(-7, SeekEnd); }), 0);
  EXPECT_EQ(at, 0);
  EXPECT_EQ(CodeOf([&] { out.Seek(11, SeekStart); }), ERR_STREAM_BOUNDS);
  EXPECT_EQ(CodeOf([&] { out.Seek(-1, SeekStart); }), ERR_STREAM_BOUNDS);
  EXPECT_EQ(CodeOf([&] { out.Seek(1L << 40, SeekCurrent); }), ERR_STREAM_BOUNDS);
  EXPECT_EQ(CodeOf([&] { out.Seek(0, 3); }), ERR_STREAM_BOUNDS);
  EXPECT_EQ(CodeOf([&] { out.Seek(10, SeekStart); }), 0);
  EXPECT_EQ(CodeOf([&] { out.SetSize(11); }), ERR_STREAM_BOUNDS);
  EXPECT_EQ(CodeOf([&] { out.SetSize(-1); }), ERR_STREAM_BOUNDS);
  EXPECT_EQ(CodeOf([&] { out.SetSize(4); }), 0);
  EXPECT_EQ(out.Size(), 4);
}

TEST(PacketStream, PartialOperationsNeverThrow) {
  const uint8_t data[3] = {7, 8, 9};
  PacketStream in;
  in.Init(data, 3);
  uint8_t out[8] = {};
  EXPECT_EQ(in.CheckRemaining(3), 0);
  EXPECT_EQ(in.CheckRemaining(4), -1);
  EXPECT_EQ(in.ReadByteOrZero(), 7);
  EXPECT_EQ(in.ReadPartial(out, 8), 2);
  EXPECT_EQ(out[1], 9);
  EXPECT_EQ(in.ReadPartial(out, 8), 0);
  EXPECT_EQ(in.ReadByteOrZero(), 0);
  EXPECT_EQ(in.WritePartial(out, 1), 0) << "wrong mode";

  uint8_t buffer[4];
  PacketStream w;
  w.Init(buffer, 4, StreamWrite);
  EXPECT_EQ(w.ReadByteOrZero(), 0) << "wrong mode";
  EXPECT_EQ(w.WritePartial("abcdef", 6), 4);
  EXPECT_EQ(w.Size(), 4);
  EXPECT_EQ(w.CheckRemaining(1), -1);
  w.Clear();
  EXPECT_EQ(w.data, nullptr);
  EXPECT_EQ(w.capacity, 0);
  EXPECT_EQ(w.mode, 0);
}

}  // namespace
