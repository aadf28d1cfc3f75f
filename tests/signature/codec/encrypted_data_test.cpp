#include "signature/codec/encrypted_data.h"

#include <gtest/gtest.h>

#include "signature/codec/idea_cfb.h"
#include "signature/codec/idea_rand.h"
#include "tests/signature/codec/codec_test_support.h"

namespace {

const EncryptedDataKey kKey = {
    {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F},
    {1, 2, 3, 4, 5, 6, 7, 8},
};

TEST(EncryptedData, PrefixThenResyncThenTheDataInPlace) {
  Bytes data = {'p', 'a', 'y', 'l', 'o', 'a', 'd', '!', '!', '!', '!', '!'};
  const Bytes original = data;
  uint8_t buffer[64];
  PacketStream out;
  out.Init(buffer, sizeof(buffer), StreamWrite);
  int written = 0;
  ASSERT_EQ(CodeOf([&] { written = WriteEncryptedData(out, kKey, data.data(), static_cast<int>(data.size())); }), 0);
  EXPECT_EQ(written, 22);
  EXPECT_EQ(Bytes(buffer + 10, buffer + 22), data) << "the caller's data holds the ciphertext";

  IdeaCfb c;
  IdeaCfbStart(&c, kKey.key);
  uint8_t plain[22];
  IdeaCfbDecrypt(&c, buffer, plain, 10);
  IdeaCfbResync(&c);
  IdeaCfbDecrypt(&c, buffer + 10, plain + 10, 12);
  EXPECT_EQ(Bytes(plain, plain + 10), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 7, 8}));
  EXPECT_EQ(Bytes(plain + 10, plain + 22), original);
}

TEST(EncryptedData, NoRoomIsAnError) {
  Bytes data(8, 0x41);
  uint8_t buffer[12];
  PacketStream out;
  out.Init(buffer, sizeof(buffer), StreamWrite);
  EXPECT_EQ(CodeOf([&] { (void)WriteEncryptedData(out, kKey, data.data(), 8); }), ERR_NO_MEMORY);
}

TEST(IdeaRand, StateRoundTripsAndWashEnciphersIt) {
  const uint8_t seed[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  IdeaRand generator;
  IdeaRandInit(&generator, kKey.key, seed);
  EXPECT_EQ(generator.bufferLeft, 0u);
  uint8_t key[16];
  uint8_t seedOut[8];
  IdeaRandGetState(&generator, key, seedOut);
  EXPECT_EQ(Bytes(key, key + 16), Bytes(kKey.key, kKey.key + 16));
  EXPECT_EQ(Bytes(seedOut, seedOut + 8), Bytes(seed, seed + 8));

  const uint8_t washKey[16] = {0xAA, 0xBB};
  IdeaCfb wash;
  IdeaCfbStart(&wash, washKey);
  IdeaRandWash(&generator, &wash);

  uint8_t expected[24];
  std::memcpy(expected, kKey.key, 16);
  std::memcpy(expected + 16, seed, 8);
  IdeaCfb check;
  IdeaCfbStart(&check, washKey);
  IdeaCfbEncrypt(&check, expected, expected, 24);
  IdeaRandGetState(&generator, key, seedOut);
  EXPECT_EQ(Bytes(key, key + 16), Bytes(expected, expected + 16));
  EXPECT_EQ(Bytes(seedOut, seedOut + 8), Bytes(expected + 16, expected + 24));
}

}  // namespace
