#include "signature/codec/idea.h"

#include <gtest/gtest.h>

#include "tests/signature/codec/codec_test_support.h"

namespace {

// Lai's worked example: key 0001 0002 ... 0008.
TEST(Idea, SubkeysOfThePublishedExample) {
  const Bytes key = FromHex("00010002000300040005000600070008");
  const uint16_t expected[kIdeaSubkeys] = {
      0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006,  // round 1
      0x0007, 0x0008, 0x0400, 0x0600, 0x0800, 0x0a00,  // round 2
      0x0c00, 0x0e00, 0x1000, 0x0200, 0x0010, 0x0014,  // round 3
      0x0018, 0x001c, 0x0020, 0x0004, 0x0008, 0x000c,  // round 4
      0x2800, 0x3000, 0x3800, 0x4000, 0x0800, 0x1000,  // round 5
      0x1800, 0x2000, 0x0070, 0x0080, 0x0010, 0x0020,  // round 6
      0x0030, 0x0040, 0x0050, 0x0060, 0x0000, 0x2000,  // round 7
      0x4000, 0x6000, 0x8000, 0xa000, 0xc000, 0xe001,  // round 8
      0x0080, 0x00c0, 0x0100, 0x0140,                  // output transformation
  };
  uint16_t subkeys[kIdeaSubkeys];
  IdeaKeySchedule(key.data(), subkeys);
  for (int i = 0; i < kIdeaSubkeys; ++i) EXPECT_EQ(subkeys[i], expected[i]) << "subkey " << i + 1;
}

struct BlockCase {
  const char* source;
  const char* key;
  const char* plain;
  const char* cipher;
};

const BlockCase kBlocks[] = {
    {"Lai-Massey example", "00010002000300040005000600070008", "0000000100020003", "11fbed2b01986de5"},
    {"NESSIE set 1 #0", "80000000000000000000000000000000", "0000000000000000", "b1f5f7f87901370f"},
    {"NESSIE set 1 #1", "40000000000000000000000000000000", "0000000000000000", "b3927dffb6358626"},
    {"NESSIE set 1 #2", "20000000000000000000000000000000", "0000000000000000", "e987e0029fb99785"},
    {"NESSIE set 1 #3", "10000000000000000000000000000000", "0000000000000000", "754a03ce08db7daa"},
    {"NESSIE set 1 #4", "08000000000000000000000000000000", "0000000000000000", "f015f9fb0cfc7e1c"},
    {"NESSIE set 1 #127", "00000000000000000000000000000001", "0000000000000000", "c57adbde27bc26cf"},
    {"NESSIE set 2 #0", "00000000000000000000000000000000", "8000000000000000", "8001000180008000"},
    {"NESSIE set 3 #0", "00000000000000000000000000000000", "0000000000000000", "0001000100000000"},
    {"NESSIE set 3 #246", "f6f6f6f6f6f6f6f6f6f6f6f6f6f6f6f6", "f6f6f6f6f6f6f6f6", "4738c2be9cdd7a95"},
    {"NESSIE set 4 #0", "2bd6459f82c5b300952c49104881ff48", "ea024714ad5c4d84", "c8fb51d3516627a8"},
    {"NESSIE set 5 #158", "9e9e9e9e9e9e9e9e9e9e9e9e9e9e9e9e", "c5cc7e174c80ed46", "9e9e9e9e9e9e9e9e"},
    {"NESSIE set 6 #0", "000102030405060708090a0b0c0d0e0f", "db2d4a92aa68273f", "0011223344556677"},
    {"Ascom", "00112233445566778899aabbccddeeff", "0001020304050607", "ed732271a7b39f47"},
    {"Ascom", "00112233445566778899aabbccddeeff", "f8f9fafbfcfdfeff", "2bcfad1fc6d4287d"},
};

TEST(Idea, PublishedVectors) {
  for (const auto& c : kBlocks) {
    uint16_t subkeys[kIdeaSubkeys];
    IdeaKeySchedule(FromHex(c.key).data(), subkeys);
    Bytes block = FromHex(c.plain);
    uint8_t out[8];
    IdeaEncryptBlock(block.data(), out, subkeys);
    EXPECT_EQ(ToHex(out, 8), c.cipher) << c.source << " key " << c.key;
    IdeaEncryptBlock(block.data(), block.data(), subkeys);  // in place
    EXPECT_EQ(ToHex(block), c.cipher) << c.source << " in place";
  }
}

}  // namespace
