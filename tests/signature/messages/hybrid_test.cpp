#include <gcrypt.h>

#include "tests/signature/messages/rsa_oracle.h"

namespace {

using HybridTest = MessagesTest;

Bytes Data(int length) {
  Bytes data(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) data[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 13 + 5);
  return data;
}

std::string Encrypt(const Bytes& data, KeyHandle* key) {
  std::string out(4096, 'x');
  int n = HybridEncrypt(data.data(), static_cast<int>(data.size()), out.data(),
                        static_cast<int>(out.size()), key);
  EXPECT_GE(n, 0);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// The bytes under the armour.
Bytes Unarmour(const std::string& armour) {
  Bytes out(armour.size());
  int n = Radix64Decode(armour.data(), static_cast<int>(armour.size()), out.data(),
                        static_cast<int>(out.size()));
  EXPECT_GT(n, 0);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

std::string Armour(const Bytes& message) {
  std::string out(message.size() * 2 + 64, '\0');
  int n = Radix64Encode(message.data(), static_cast<int>(message.size()), out.data(),
                        static_cast<int>(out.size()));
  EXPECT_GT(n, 0);
  out.resize(static_cast<size_t>(n));
  return out;
}

// A message laid out field by field: version, k, block, data length, data.
Bytes Message(uint8_t version, int k, const Bytes& block, uint32_t dataLength, const Bytes& data) {
  Bytes m{version, static_cast<uint8_t>(k >> 8), static_cast<uint8_t>(k)};
  m.insert(m.end(), block.begin(), block.end());
  for (int shift = 24; shift >= 0; shift -= 8) m.push_back(static_cast<uint8_t>(dataLength >> shift));
  m.insert(m.end(), data.begin(), data.end());
  return m;
}

// libgcrypt's IDEA in CFB mode, from a zero register without resynchronisation.
Bytes GcryptIdeaCfbDecrypt(const Bytes& key, const Bytes& cipher, bool* available) {
  gcry_check_version(nullptr);
  gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  gcry_cipher_hd_t handle = nullptr;
  *available = gcry_cipher_test_algo(GCRY_CIPHER_IDEA) == 0 &&
               gcry_cipher_open(&handle, GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_CFB, 0) == 0;
  if (!*available) return {};
  const uint8_t zero[8] = {};
  gcry_cipher_setkey(handle, key.data(), key.size());
  gcry_cipher_setiv(handle, zero, sizeof(zero));
  Bytes plain(cipher.size());
  if (!cipher.empty()) gcry_cipher_decrypt(handle, plain.data(), plain.size(), cipher.data(), cipher.size());
  gcry_cipher_close(handle);
  return plain;
}

TEST_F(HybridTest, RoundTrips) {
  for (int length : {0, 1, 8, 9, 1000}) {
    const Bytes data = Data(length);
    const std::string armour = Encrypt(data, &pub);
    EXPECT_EQ(length == 0, armour.empty()) << length;
    Bytes out(static_cast<size_t>(length) + 1, 0xEE);
    ASSERT_EQ(length, HybridDecrypt(armour.data(), static_cast<int>(armour.size()), out.data(),
                                    length, &secret))
        << length;
    EXPECT_EQ(data, Bytes(out.begin(), out.begin() + length)) << length;
    EXPECT_EQ(0xEE, out[static_cast<size_t>(length)]) << "no NUL added";
  }
}

TEST_F(HybridTest, OpensslAndLibgcryptReadTheMessage) {
  const Bytes data = Data(1000);
  const Bytes message = Unarmour(Encrypt(data, &pub));
  ASSERT_GE(message.size(), 7u);
  EXPECT_EQ(1, message[0]);
  const size_t k = static_cast<size_t>(message[1]) << 8 | message[2];
  EXPECT_LE(k, static_cast<size_t>(ModulusBytes()));
  EXPECT_NE(0, message[3]) << "leading zero bytes are left out";
  ASSERT_EQ(message.size(), 3 + k + 4 + data.size());
  const Bytes key = OpensslDecrypt(Bytes(message.begin() + 3, message.begin() + 3 + static_cast<long>(k)));
  ASSERT_EQ(16u, key.size());
  const uint8_t* lengthField = message.data() + 3 + k;
  EXPECT_EQ(1000u, static_cast<uint32_t>(lengthField[0] << 24 | lengthField[1] << 16 |
                                         lengthField[2] << 8 | lengthField[3]));
  bool available = false;
  const Bytes plain =
      GcryptIdeaCfbDecrypt(key, Bytes(message.begin() + 7 + static_cast<long>(k), message.end()),
                           &available);
  if (!available) GTEST_SKIP() << "this libgcrypt has no IDEA; the data cross-check is skipped";
  EXPECT_EQ(data, plain);
}

TEST_F(HybridTest, FreshKeyEveryTime) {
  const Bytes data = Data(9);
  EXPECT_NE(Encrypt(data, &pub), Encrypt(data, &pub));
}

TEST_F(HybridTest, NulTerminatedTextTravelsWithItsTerminator) {
  const char* text = "meet at noon";
  std::string armour(1024, 'x');
  int n = HybridEncrypt(reinterpret_cast<const uint8_t*>(text), -1, armour.data(), 1024, &pub);
  ASSERT_GT(n, 0);
  uint8_t out[64];
  ASSERT_EQ(13, HybridDecrypt(armour.data(), -1, out, sizeof(out), &secret));
  EXPECT_STREQ(text, reinterpret_cast<const char*>(out));
}

TEST_F(HybridTest, MalformedMessages) {
  const Bytes data = Data(40);
  const Bytes good = Unarmour(Encrypt(data, &pub));
  const int k = good[1] << 8 | good[2];
  const Bytes block(good.begin() + 3, good.begin() + 3 + k);
  const Bytes cipher(good.begin() + 7 + k, good.end());
  const Bytes block17 = OpensslEncrypt(Data(17));
  const Bytes block15 = OpensslEncrypt(Data(15));
  ASSERT_FALSE(block17.empty());

  Bytes version2 = good;
  version2[0] = 2;
  struct Case {
    const char* name;
    std::string armour;
    int expected;
  } cases[] = {
      {"as made", Armour(good), 40},
      {"version 2", Armour(version2), ERR_BAD_ALGORITHM},
      {"k larger than the data", Armour(Message(1, k + 50, block, 40, cipher)), ERR_DECODE},
      {"k of 0", Armour(Message(1, 0, {}, 40, cipher)), ERR_DECODE},
      {"k beyond any modulus", Armour(Message(1, 300, Bytes(300, 1), 0, {})), ERR_DECODE},
      {"17-byte plaintext block", Armour(Message(1, 128, block17, 40, cipher)), ERR_DECRYPT_FAILED},
      {"15-byte plaintext block", Armour(Message(1, 128, block15, 40, cipher)), ERR_DECRYPT_FAILED},
      {"block of another key", Armour(Message(1, k, Bytes(block.size(), 0x42), 40, cipher)),
       ERR_DECRYPT_FAILED},
      {"data length past the end", Armour(Message(1, k, block, 41, cipher)), ERR_DECODE},
      {"data length far past the end", Armour(Message(1, k, block, 0xFFFFFFF0u, cipher)), ERR_DECODE},
      {"no data length", Armour(Bytes(good.begin(), good.begin() + 3 + k + 2)), ERR_DECODE},
      {"only the version", Armour(Bytes{1}), ERR_DECODE},
      {"only version and half of k", Armour(Bytes{1, 0}), ERR_DECODE},
      {"damaged armour", "QUJD\r\n=AAAA", ERR_DECODE},
      {"not armour", "hello, world", ERR_DECODE},
  };
  for (const auto& c : cases) {
    // Room for exactly the data, so ASan catches a write past it.
    Bytes out(40);
    EXPECT_EQ(c.expected, HybridDecrypt(c.armour.data(), static_cast<int>(c.armour.size()),
                                        out.data(), static_cast<int>(out.size()), &secret))
        << c.name;
  }
}

TEST_F(HybridTest, CapacityLimits) {
  const Bytes data = Data(100);
  // The same random bytes give the same RSA block, so every armour below has this length.
  RepeatEngineRandom();
  const std::string armour = Encrypt(data, &pub);
  Bytes out(99);
  EXPECT_EQ(ERR_NO_MEMORY, HybridDecrypt(armour.data(), -1, out.data(), 99, &secret));
  EXPECT_EQ(ERR_BAD_ARGUMENT, HybridDecrypt(armour.data(), -1, nullptr, 100, &secret));
  uint8_t empty[1] = {7};
  EXPECT_EQ(0, HybridDecrypt("", 0, empty, 1, &secret));
  EXPECT_EQ(0, empty[0]);

  const int length = static_cast<int>(armour.size());
  std::string text(static_cast<size_t>(length) + 1, 'x');
  // The armour and its NUL must fit.
  RepeatEngineRandom();
  EXPECT_EQ(ERR_NO_MEMORY, HybridEncrypt(data.data(), 100, text.data(), length, &pub));
  RepeatEngineRandom();
  EXPECT_EQ(length, HybridEncrypt(data.data(), 100, text.data(), length + 1, &pub));
  EXPECT_EQ(armour, text.substr(0, static_cast<size_t>(length)));
  EXPECT_EQ('\0', text.back());
  EXPECT_EQ(ERR_BAD_ARGUMENT, HybridEncrypt(data.data(), 100, nullptr, 100, &pub));
  EXPECT_EQ(ERR_BAD_ARGUMENT, HybridEncrypt(nullptr, 100, text.data(), length, &pub));
}

TEST_F(HybridTest, EngineMisbehaviour) {
  InstallFakeEngine();
  KeyHandle fakePub{}, fakeSecret{};
  ASSERT_EQ(0, LoadTestKey(KeyKindPublic, &fakePub, OpensslEngine));
  ASSERT_EQ(0, LoadTestKey(KeyKindSecret, &fakeSecret, OpensslEngine));
  const Bytes data = Data(30);
  char text[1024];

  // A key needs all 16 random bytes.
  for (int random : {0, 15}) {
    g_fake.randomResult = random;
    EXPECT_EQ(ERR_ENCRYPT_FAILED, HybridEncrypt(data.data(), 30, text, sizeof(text), &fakePub))
        << random;
  }
  g_fake.randomResult = -1;
  ASSERT_GT(HybridEncrypt(data.data(), 30, text, sizeof(text), &fakePub), 0);

  // An engine that writes the whole plaintext it finds, whatever the room, and one that
  // finds an empty plaintext.
  for (int plain : {256, 17, 15, 0}) {
    g_fake.decryptLength = plain;
    uint8_t out[30];
    EXPECT_EQ(ERR_DECRYPT_FAILED, HybridDecrypt(text, -1, out, sizeof(out), &fakeSecret)) << plain;
  }
  g_fake.decryptLength = -1;
  uint8_t out[30];
  EXPECT_EQ(30, HybridDecrypt(text, -1, out, sizeof(out), &fakeSecret));
  EXPECT_EQ(data, Bytes(out, out + 30));
  (void)CloseKey(&fakePub);
  (void)CloseKey(&fakeSecret);
}

TEST_F(HybridTest, EntryChecks) {
  uint8_t out[16];
  char text[16];
  for (const auto& c : kBadHandles) {
    KeyHandle storage;
    EXPECT_EQ(c.expected, HybridEncrypt(nullptr, 3, nullptr, 0, BadHandle(c, storage))) << c.name;
    EXPECT_EQ(c.expected, HybridDecrypt(nullptr, 3, nullptr, 0, BadHandle(c, storage))) << c.name;
  }
  CryptoEngine* fake = InstallFakeEngine();
  KeyHandle handle{};
  handle.engine = OpensslEngine;
  handle.kind = KeyKindPublic;
  fake->RandomBytes = nullptr;
  EXPECT_EQ(ERR_NOT_SUPPORTED, HybridEncrypt(nullptr, 3, text, 0, &handle));
  fake = InstallFakeEngine();
  fake->PublicEncrypt = nullptr;
  fake->PrivateDecrypt = nullptr;
  EXPECT_EQ(ERR_NOT_SUPPORTED, HybridEncrypt(nullptr, 3, text, 0, &handle));
  EXPECT_EQ(ERR_NOT_SUPPORTED, HybridDecrypt("x", 1, out, 16, &handle));
}

}  // namespace
