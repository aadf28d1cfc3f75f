#include "signature/codec/key_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/signature/codec/codec_test_support.h"

namespace {

class KeyRingTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(golden_.loaded()) << "data/golden_key_ring.txt is missing"; }

  Bytes Build(const KeyMaterial* key, const char* phrase, const SignatureRecord* signature,
              const char* userId, KeyPosition* position = nullptr) {
    Bytes out(4096);
    Bytes iv = golden_.bytes("iv");
    int length = BuildKeyRing(out.data(), static_cast<int>(out.size()), key, phrase, signature,
                              userId, position, iv.data(), static_cast<int>(iv.size()));
    EXPECT_GE(length, 0);
    out.resize(static_cast<size_t>(length < 0 ? 0 : length));
    return out;
  }

  SignatureRecord GoldenSignature() const {
    SignatureRecord s{};
    s.version = 3;
    s.signatureClass = static_cast<int16_t>(golden_.number("sig_class"));
    s.signerSerial = golden_.number("sig_signer");
    s.time = golden_.number("sig_time");
    const uint8_t hashed[9] = {static_cast<uint8_t>(s.signatureClass),
                               static_cast<uint8_t>(s.signerSerial >> 24),
                               static_cast<uint8_t>(s.signerSerial >> 16),
                               static_cast<uint8_t>(s.signerSerial >> 8),
                               static_cast<uint8_t>(s.signerSerial),
                               static_cast<uint8_t>(s.time >> 24),
                               static_cast<uint8_t>(s.time >> 16),
                               static_cast<uint8_t>(s.time >> 8),
                               static_cast<uint8_t>(s.time)};
    std::memcpy(s.hashed, hashed, 9);
    s.hashedLength = 9;
    s.publicKeyAlgorithm = 1;
    s.hashAlgorithm = static_cast<int16_t>(golden_.number("sig_hash"));
    Bytes prefix = golden_.bytes("sig_prefix");
    std::memcpy(s.digestPrefix, prefix.data(), 2);
    GoldenFile::Place(golden_.bytes("sig_value"), s.value, sizeof(s.value));
    s.valueBits = 2041;
    return s;
  }

  GoldenFile golden_;
};

// The rings of the independent script: our writer must produce the same bytes and our
// reader must recover the material from them.
TEST_F(KeyRingTest, BuildsTheGoldenRings) {
  std::string userId = golden_.str("user_id");
  std::string phrase = golden_.str("phrase");
  KeyMaterial publicKey = golden_.Material(TagPublicKey);
  KeyMaterial secretKey = golden_.Material(TagSecretKey);
  SignatureRecord signature = GoldenSignature();

  EXPECT_EQ(ToHex(Build(&publicKey, nullptr, nullptr, userId.c_str())), golden_.text("public_ring"));
  EXPECT_EQ(ToHex(Build(&secretKey, phrase.c_str(), nullptr, userId.c_str())), golden_.text("secret_ring"));
  EXPECT_EQ(ToHex(Build(&secretKey, nullptr, nullptr, userId.c_str())), golden_.text("clear_ring"));
  EXPECT_EQ(ToHex(Build(nullptr, nullptr, &signature, nullptr)), golden_.text("signature_ring"));
}

TEST_F(KeyRingTest, ReadsTheGoldenRings) {
  const struct {
    const char* ring;
    int tag;
    bool withPhrase;
  } cases[] = {{"public_ring", TagPublicKey, false},
               {"secret_ring", TagSecretKey, true},
               {"clear_ring", TagSecretKey, false}};
  std::string phrase = golden_.str("phrase");
  for (const auto& c : cases) {
    Bytes ring = golden_.bytes(c.ring);
    KeyMaterial key{};
    char userId[21] = {};
    KeyPosition position{};
    ASSERT_EQ(ParseKeyRing(ring.data(), static_cast<int>(ring.size()), &key,
                           c.withPhrase ? phrase.c_str() : nullptr, nullptr, userId, sizeof(userId),
                           &position),
              0)
        << c.ring;
    ExpectSameKey(key, golden_.Material(c.tag));
    EXPECT_EQ(std::string(userId), golden_.str("user_id"));
    EXPECT_EQ(position.packet, ring.data());
    int keyPacketLength = 3 + (ring[1] << 8 | ring[2]);
    EXPECT_EQ(position.length, keyPacketLength) << c.ring;
  }

  Bytes ring = golden_.bytes("signature_ring");
  SignatureRecord read{};
  std::strcpy(read.signerUserId, "kept");
  ASSERT_EQ(ParseKeyRing(ring.data(), static_cast<int>(ring.size()), nullptr, nullptr, &read, nullptr,
                         0, nullptr),
            0);
  SignatureRecord expected = GoldenSignature();
  EXPECT_EQ(read.version, 3);
  EXPECT_EQ(read.signatureClass, expected.signatureClass);
  EXPECT_EQ(read.signerSerial, expected.signerSerial);
  EXPECT_EQ(read.time, expected.time);
  EXPECT_EQ(read.hashedLength, 9);
  EXPECT_EQ(0, std::memcmp(read.hashed, expected.hashed, sizeof(read.hashed)));
  EXPECT_EQ(read.hashAlgorithm, expected.hashAlgorithm);
  EXPECT_EQ(read.publicKeyAlgorithm, 1);
  EXPECT_EQ(0, std::memcmp(read.digestPrefix, expected.digestPrefix, 2));
  EXPECT_EQ(0, std::memcmp(read.value, expected.value, sizeof(read.value)));
  EXPECT_EQ(read.valueBits, 2041);
  EXPECT_STREQ(read.signerUserId, "kept") << "the packet does not carry the signer's identifier";
}

TEST_F(KeyRingTest, LastKeyPacketWinsAndPositionPointsAtIt) {
  KeyMaterial first = golden_.Material(TagPublicKey);
  KeyMaterial second = golden_.Material(TagPublicKey);
  second.serial = 87654321;
  second.marker = 0x0101;
  Bytes ring = Build(&first, nullptr, nullptr, "first");
  Bytes tail = Build(&second, nullptr, nullptr, "second");
  size_t secondAt = ring.size();
  ring.insert(ring.end(), tail.begin(), tail.end());

  KeyMaterial key{};
  char userId[21];
  KeyPosition position{};
  ASSERT_EQ(ParseKeyRing(ring.data(), static_cast<int>(ring.size()), &key, nullptr, nullptr, userId,
                         sizeof(userId), &position),
            0);
  ExpectSameKey(key, second);
  EXPECT_STREQ(userId, "second");
  EXPECT_EQ(position.packet, ring.data() + secondAt);

  // The position is set even without a key output.
  KeyPosition only{};
  ASSERT_EQ(ParseKeyRing(ring.data(), static_cast<int>(ring.size()), nullptr, nullptr, nullptr,
                         nullptr, 0, &only),
            0);
  EXPECT_EQ(only.packet, ring.data() + secondAt);
  EXPECT_EQ(only.length, position.length);
}

TEST_F(KeyRingTest, BuildPositionPointsIntoTheOutput) {
  KeyMaterial key = golden_.Material(TagPublicKey);
  Bytes out(2048);
  KeyPosition position{};
  int length = BuildKeyRing(out.data(), static_cast<int>(out.size()), &key, nullptr, nullptr, "id",
                            &position, nullptr, 0);
  ASSERT_GT(length, 0);
  EXPECT_EQ(position.packet, out.data());
  EXPECT_EQ(position.length, 3 + (out[1] << 8 | out[2]));
  // Trust 0x87, the identifier, trust 0x03 follow the key packet.
  const size_t at = static_cast<size_t>(position.length);
  EXPECT_EQ(Bytes(out.begin() + static_cast<long>(at), out.begin() + length),
            (Bytes{0xB0, 0x01, 0x87, 0xB4, 0x02, 'i', 'd', 0xB0, 0x01, 0x03}));
}

TEST_F(KeyRingTest, BuildRefusesAnOutputTooSmallAndWipesIt) {
  KeyMaterial key = golden_.Material(TagSecretKey);
  int full = BuildKeyRing(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(full, 0) << "neither a key nor a signature writes nothing";
  Bytes exact = Build(&key, nullptr, nullptr, "user");
  ASSERT_FALSE(exact.empty());
  const int length = static_cast<int>(exact.size());

  Bytes out(exact.size(), 0xEE);
  EXPECT_EQ(BuildKeyRing(out.data(), length, &key, nullptr, nullptr, "user", nullptr, nullptr, 0), length);
  std::fill(out.begin(), out.end(), 0xEE);
  EXPECT_EQ(BuildKeyRing(out.data(), length - 1, &key, nullptr, nullptr, "user", nullptr, nullptr, 0),
            ERR_NO_MEMORY);
  // The key packet fitted and was written in clear before the identifier failed.
  const int keyPacket = length - 6;  // the identifier packet is 6 bytes
  EXPECT_EQ(std::count(out.begin(), out.begin() + keyPacket, 0), keyPacket) << "the partial ring is wiped";
  EXPECT_EQ(BuildKeyRing(out.data(), 100, &key, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
            ERR_NO_MEMORY);
  EXPECT_EQ(BuildKeyRing(nullptr, 100, &key, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
            ERR_BAD_ARGUMENT);
  EXPECT_EQ(BuildKeyRing(out.data(), -5, &key, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
            ERR_NO_MEMORY);
}

TEST_F(KeyRingTest, SignatureHashedPart) {
  const struct {
    const char* name;
    Bytes hashed;
    int code;
    int16_t signatureClass;
    uint32_t serial;
    uint32_t time;
  } cases[] = {
      {"nine bytes", {16, 0, 0, 0, 7, 0, 0, 0, 9}, 0, 16, 7, 9},
      {"five bytes keep the time", {1, 0, 0, 0, 7}, 0, 1, 7, 1234},
      {"empty keeps everything", {}, 0, 99, 5555, 1234},
      {"32 bytes", Bytes(32, 0x01), 0, 1, 0x01010101, 0x01010101},
      {"33 bytes", Bytes(33, 0x01), ERR_BAD_PACKET, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // Version, hashed part, algorithms, digest prefix, a 9-bit value.
    const Bytes tail = {1, 8, 0xAB, 0xCD, 0x00, 0x09, 0x01, 0xFF};
    Bytes body(2 + c.hashed.size() + tail.size());
    body[0] = 3;
    body[1] = static_cast<uint8_t>(c.hashed.size());
    std::copy(c.hashed.begin(), c.hashed.end(), body.begin() + 2);
    std::copy(tail.begin(), tail.end(), body.begin() + 2 + static_cast<long>(c.hashed.size()));
    Bytes ring = {0x89, 0x00, static_cast<uint8_t>(body.size())};
    ring.insert(ring.end(), body.begin(), body.end());
    SignatureRecord record{};
    record.signatureClass = 99;
    record.signerSerial = 5555;
    record.time = 1234;
    int rc = ParseKeyRing(ring.data(), static_cast<int>(ring.size()), nullptr, nullptr, &record,
                          nullptr, 0, nullptr);
    ASSERT_EQ(rc, c.code) << c.name;
    if (rc != 0) continue;
    EXPECT_EQ(record.signatureClass, c.signatureClass) << c.name;
    EXPECT_EQ(record.signerSerial, c.serial) << c.name;
    EXPECT_EQ(record.time, c.time) << c.name;
    EXPECT_EQ(record.hashedLength, static_cast<int16_t>(c.hashed.size()));
    EXPECT_EQ(record.hashAlgorithm, 8);
    EXPECT_EQ(record.valueBits, 9);
    EXPECT_EQ(record.value[254], 0x01);
    EXPECT_EQ(record.value[255], 0xFF);
  }
}

TEST_F(KeyRingTest, RefusesBadArguments) {
  uint8_t byte = 0;
  EXPECT_EQ(ParseKeyRing(nullptr, 5, nullptr, nullptr, nullptr, nullptr, 0, nullptr), ERR_BAD_ARGUMENT);
  EXPECT_EQ(ParseKeyRing(&byte, -1, nullptr, nullptr, nullptr, nullptr, 0, nullptr), ERR_BAD_ARGUMENT);
  EXPECT_EQ(ParseKeyRing(nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0);
}

}  // namespace
