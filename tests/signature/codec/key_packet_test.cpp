#include "signature/codec/key_packet.h"

#include <gtest/gtest.h>

#include <string>

#include "signature/codec/key_ring.h"
#include "signature/codec/phrase_key.h"
#include "tests/signature/codec/codec_test_support.h"

namespace {

// A number as packets carry it: bit count, then `bytes` bytes with the top one `top`.
Bytes Number(int bits, int bytes, uint8_t top = 0xC3) {
  Bytes out = {static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
  for (int i = 0; i < bytes; ++i) out.push_back(i == 0 ? top : static_cast<uint8_t>(i));
  return out;
}

Bytes Frame(uint8_t tag, const Bytes& body) {
  Bytes out = {static_cast<uint8_t>(0x80 | tag << 2 | 1), static_cast<uint8_t>(body.size() >> 8),
               static_cast<uint8_t>(body.size())};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes PublicBody(const Bytes& modulus, uint8_t algorithm = 1) {
  Bytes body = {3, 0, 0, 0, 42, 0x5F, 0, 0, 1, 0x12, 0x34, algorithm};
  body.insert(body.end(), modulus.begin(), modulus.end());
  Bytes e = Number(17, 3, 0x01);
  body.insert(body.end(), e.begin(), e.end());
  return body;
}

int ParseKey(const Bytes& ring, KeyMaterial* key, const char* phrase = nullptr) {
  return ParseKeyRing(ring.data(), static_cast<int>(ring.size()), key, phrase, nullptr, nullptr, 0,
                      nullptr);
}

TEST(KeyPacket, NumberWidthsAndAlgorithm) {
  const struct {
    const char* name;
    Bytes body;
    int code;
    int bits;
  } cases[] = {
      {"one-bit modulus", PublicBody(Number(1, 1, 0x01)), 0, 1},
      {"2048-bit modulus", PublicBody(Number(2048, 256, 0x80)), 0, 2048},
      {"bit count says fewer bits than the top byte holds", PublicBody(Number(1020, 128, 0xFF)), 0, 1024},
      {"zero bits", PublicBody(Number(0, 0)), ERR_BAD_LENGTH, 0},
      {"2049 bits", PublicBody(Number(2049, 257, 0x01)), ERR_BAD_LENGTH, 0},
      {"modulus cut short", Bytes{3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0x04, 0x00, 0xAA}, ERR_STREAM_BOUNDS, 0},
      {"algorithm 2", PublicBody(Number(8, 1, 0x80), 2), ERR_BAD_ALGORITHM, 0},
  };
  for (const auto& c : cases) {
    KeyMaterial key{};
    EXPECT_EQ(ParseKey(Frame(TagPublicKey, c.body), &key), c.code) << c.name;
    if (c.code == 0) {
      EXPECT_EQ(key.bits, c.bits) << c.name;
      EXPECT_EQ(key.tag, TagPublicKey);
      EXPECT_EQ(key.serial, 42u);
      EXPECT_EQ(key.created, 0x5F000001u);
      EXPECT_EQ(key.marker, 0x1234u);
      EXPECT_EQ(key.e[255], 0x02);
      EXPECT_EQ(key.e[253], 0x01);
    }
  }
}

TEST(KeyPacket, SecretCipherByteMustBeZeroOrOne) {
  GoldenFile golden;
  ASSERT_TRUE(golden.loaded());
  Bytes ring = golden.bytes("clear_ring");
  // The cipher byte follows the public part: CTB, two length bytes, 12 fixed bytes, n, e.
  size_t at = 3 + 12 + 2 + golden.bytes("n").size() + 2 + golden.bytes("e").size();
  ASSERT_EQ(ring[at], 0);
  ring[at] = 2;
  KeyMaterial key{};
  EXPECT_EQ(ParseKey(ring, &key), ERR_BAD_ALGORITHM);
  ring[at] = 1;
  EXPECT_EQ(ParseKey(ring, &key), ERR_WRONG_PHRASE) << "protected, but no phrase given";
}

struct PhraseCase {
  const char* written;
  const char* read;
  int code;
};

TEST(KeyPacket, SecretKeyOpensOnlyWithItsPhrase) {
  GoldenFile golden;
  ASSERT_TRUE(golden.loaded());
  const KeyMaterial secret = golden.Material(TagSecretKey);
  const PhraseCase cases[] = {
      {"Correct Horse 1!", "Correct Horse 1!", 0},
      {"Correct Horse 1!", "Correct Horse 1?", ERR_WRONG_PHRASE},
      {"Correct Horse 1!", "", ERR_WRONG_PHRASE},
      {"Correct Horse 1!", nullptr, ERR_WRONG_PHRASE},
      {"", "", 0},
      {"", nullptr, 0},
      {nullptr, nullptr, 0},
      {"", "anything", ERR_WRONG_PHRASE},
      {nullptr, "anything", ERR_WRONG_PHRASE},
  };
  for (const auto& c : cases) {
    std::string label = std::string(c.written ? c.written : "(null)") + " / " + (c.read ? c.read : "(null)");
    uint8_t out[1024];
    int length = BuildKeyRing(out, sizeof(out), &secret, c.written, nullptr, nullptr, nullptr,
                              reinterpret_cast<const uint8_t*>("IVIVIVIV"), 8);
    ASSERT_GT(length, 0) << label;
    size_t cipherAt = 3 + 12 + 2 + golden.bytes("n").size() + 2 + golden.bytes("e").size();
    bool protectedKey = c.written && *c.written;
    EXPECT_EQ(out[cipherAt], protectedKey ? 1 : 0) << label;

    KeyMaterial key;
    std::memset(&key, 0xAA, sizeof(key));
    int rc = ParseKeyRing(out, length, &key, c.read, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(rc, c.code) << label;
    if (rc == 0) {
      ExpectSameKey(key, secret);
    } else {
      KeyMaterial zero{};
      EXPECT_EQ(0, std::memcmp(&key, &zero, sizeof(key))) << "a failed read leaves no numbers: " << label;
    }
  }
}

TEST(KeyPacket, AnyChangedSecretByteIsAWrongPhrase) {
  GoldenFile golden;
  ASSERT_TRUE(golden.loaded());
  // The IV comes from the serial and the time; the sixteen-bit sum behind the check
  // misses about one changed block in a thousand, so the time is fixed to keep the case
  // the same on every run.
  FixedClock clock(0x01020304);
  const KeyMaterial secret = golden.Material(TagSecretKey);
  uint8_t out[1024];
  int length = BuildKeyRing(out, sizeof(out), &secret, "phrase", nullptr, nullptr, nullptr, nullptr, 0);
  ASSERT_GT(length, 0);
  // Flip one byte in the middle of the enciphered d.
  size_t dAt = 3 + 12 + 2 + golden.bytes("n").size() + 2 + golden.bytes("e").size() + 1 + 8 + 2 + 40;
  out[dAt] ^= 0x01;
  KeyMaterial key{};
  EXPECT_EQ(ParseKeyRing(out, length, &key, "phrase", nullptr, nullptr, 0, nullptr), ERR_WRONG_PHRASE);
}

TEST(KeyPacket, IvBlockDefaultsToSerialAndTime) {
  GoldenFile golden;
  ASSERT_TRUE(golden.loaded());
  FixedClock clock(0x01020304);
  const KeyMaterial secret = golden.Material(TagSecretKey);
  for (int ivLength : {0, 7}) {
    uint8_t out[1024];
    int length = BuildKeyRing(out, sizeof(out), &secret, "phrase", nullptr, nullptr, nullptr,
                              reinterpret_cast<const uint8_t*>("1234567"), ivLength);
    ASSERT_GT(length, 0);
    size_t ivAt = 3 + 12 + 2 + golden.bytes("n").size() + 2 + golden.bytes("e").size() + 1;
    PhraseKey key;
    ASSERT_TRUE(DerivePhraseKey("phrase", &key));
    ScopedIdeaCfb cipher(key.bytes);
    uint8_t iv[8];
    IdeaCfbDecrypt(cipher.get(), out + ivAt, iv, 8);
    uint32_t serial = secret.serial;
    const uint8_t expected[8] = {static_cast<uint8_t>(serial), static_cast<uint8_t>(serial >> 8),
                                 static_cast<uint8_t>(serial >> 16), static_cast<uint8_t>(serial >> 24),
                                 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(Bytes(iv, iv + 8), Bytes(expected, expected + 8)) << "IV length " << ivLength;
  }
}

TEST(KeyPacket, ReaderKeepsTheUserIdAndSetsTagAndBits) {
  GoldenFile golden;
  ASSERT_TRUE(golden.loaded());
  Bytes ring = golden.bytes("public_ring");
  KeyMaterial key;
  std::memset(&key, 0x55, sizeof(key));
  std::strcpy(key.userId, "kept");
  ASSERT_EQ(ParseKey(ring, &key), 0);
  EXPECT_STREQ(key.userId, "kept");
  EXPECT_EQ(key.tag, TagPublicKey);
  EXPECT_EQ(key.bits, 1024);
  KeyMaterial zero{};
  EXPECT_EQ(0, std::memcmp(key.d, zero.d, sizeof(key.d))) << "a public key clears the secret fields";
  EXPECT_EQ(0, std::memcmp(key.u, zero.u, sizeof(key.u)));
}

TEST(KeyPacket, WriterRefusesAnUnknownTag) {
  GoldenFile golden;
  ASSERT_TRUE(golden.loaded());
  KeyMaterial key = golden.Material(TagPublicKey);
  key.tag = 7;
  uint8_t out[1024];
  EXPECT_EQ(BuildKeyRing(out, sizeof(out), &key, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
            ERR_BAD_ARGUMENT);
  key.tag = 0;
  EXPECT_EQ(BuildKeyRing(out, sizeof(out), &key, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
            ERR_BAD_ARGUMENT);
}

}  // namespace
