#include "tests/signature/messages/rsa_oracle.h"

namespace {

using HexRsaTest = MessagesTest;

Bytes Data(int length) {
  Bytes data(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) data[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + 1);
  return data;
}

std::string EncryptHex(const Bytes& data, KeyHandle* key) {
  std::string out(600, 'x');
  int n = PublicEncryptHex(data.data(), static_cast<int>(data.size()), out.data(),
                           static_cast<int>(out.size()), key);
  EXPECT_GT(n, 0);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

TEST_F(HexRsaTest, RoundTripsAndOpensslAgrees) {
  const int maxData = ModulusBytes() - 11;
  for (int length : {1, 16, maxData}) {
    const Bytes data = Data(length);
    const std::string hex = EncryptHex(data, &pub);
    EXPECT_EQ(std::string::npos, hex.find_first_not_of("0123456789abcdef")) << length;
    EXPECT_LE(hex.size(), static_cast<size_t>(2 * ModulusBytes()));
    EXPECT_NE("00", hex.substr(0, 2)) << "leading zero bytes are left out";
    EXPECT_EQ(data, OpensslDecrypt(FromHexText(hex))) << length;

    for (bool upper : {false, true}) {
      const std::string digits = upper ? ToHex(FromHexText(hex), true) : hex;
      Bytes out(static_cast<size_t>(length) + 1, 0xEE);
      ASSERT_EQ(length, PrivateDecryptHex(digits.data(), -1, out.data(),
                                          static_cast<int>(out.size()), &secret))
          << length;
      EXPECT_EQ(data, Bytes(out.begin(), out.end() - 1));
      EXPECT_EQ(0, out.back()) << "NUL-terminated";
    }
  }
}

TEST_F(HexRsaTest, BlockWithALeadingZeroByte) {
  // About one padding in 200 gives a block whose first byte is zero; fixed seeds are
  // tried in order until one does, so the case is the same on every run.
  const Bytes data = Data(10);
  std::string hex;
  for (int s = 0; s < 5000; ++s) {
    const uint8_t seed[16] = {'z', static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8)};
    SeedRsarefPoolForTesting(seed, sizeof(seed));
    hex = EncryptHex(data, &pub);
    if (hex.size() < static_cast<size_t>(2 * ModulusBytes())) break;
  }
  ASSERT_LT(hex.size(), static_cast<size_t>(2 * ModulusBytes()));
  EXPECT_EQ(0u, hex.size() % 2);
  EXPECT_NE("00", hex.substr(0, 2)) << "the zero byte is left out";
  EXPECT_EQ(data, OpensslDecrypt(FromHexText(hex)));
  uint8_t out[64];
  ASSERT_EQ(10, PrivateDecryptHex(hex.data(), -1, out, sizeof(out), &secret));
  EXPECT_EQ(data, Bytes(out, out + 10));
}

TEST_F(HexRsaTest, DecryptsWhatOpensslEncrypted) {
  const Bytes data = Data(40);
  const std::string hex = ToHex(OpensslEncrypt(data));
  uint8_t out[256];
  ASSERT_EQ(40, PrivateDecryptHex(hex.data(), static_cast<int>(hex.size()), out, sizeof(out),
                                  &secret));
  EXPECT_EQ(data, Bytes(out, out + 40));
}

TEST_F(HexRsaTest, EncryptionOutputEdges) {
  const Bytes data = Data(10);
  // Each encryption pads afresh and may start with a zero byte, which is left out:
  // the same random bytes make the same digits, so the capacities below are exact.
  RepeatEngineRandom();
  const std::string hex = EncryptHex(data, &pub);
  const int digits = static_cast<int>(hex.size());
  std::string out(static_cast<size_t>(digits) + 1, 'x');
  // The digits and their NUL must fit.
  RepeatEngineRandom();
  EXPECT_EQ(ERR_BAD_ARGUMENT, PublicEncryptHex(data.data(), 10, out.data(), digits, &pub));
  RepeatEngineRandom();
  EXPECT_EQ(digits, PublicEncryptHex(data.data(), 10, out.data(), digits + 1, &pub));
  EXPECT_EQ(hex, out.substr(0, static_cast<size_t>(digits)));
  EXPECT_EQ('\0', out[static_cast<size_t>(digits)]);

  EXPECT_EQ(0, PublicEncryptHex(data.data(), 0, out.data(), 5, &pub));
  EXPECT_EQ('\0', out[0]);
  const char* text = "short text";
  const int n = PublicEncryptHex(reinterpret_cast<const uint8_t*>(text), -1, out.data(),
                                 static_cast<int>(out.size()), &pub);
  ASSERT_GT(n, 0);
  EXPECT_EQ(Bytes(text, text + 10), OpensslDecrypt(FromHexText(out.substr(0, n))));

  const Bytes tooLong = Data(ModulusBytes() - 10);
  std::string big(600, 'x');
  EXPECT_EQ(ERR_BAD_LENGTH, PublicEncryptHex(tooLong.data(), static_cast<int>(tooLong.size()),
                                             big.data(), 600, &pub));
  EXPECT_EQ(ERR_BAD_ARGUMENT, PublicEncryptHex(data.data(), 10, nullptr, 600, &pub));
  EXPECT_EQ(ERR_BAD_ARGUMENT, PublicEncryptHex(nullptr, 10, big.data(), 600, &pub));
}

TEST_F(HexRsaTest, MalformedHex) {
  const std::string valid = EncryptHex(Data(20), &pub);
  struct Case {
    const char* name;
    std::string hex;
    int expected;
  } cases[] = {
      {"513 digits", std::string(513, '1'), ERR_BAD_DOCUMENT},
      {"514 digits", std::string(514, '1'), ERR_BAD_DOCUMENT},
      {"odd count", "abc", ERR_BAD_DOCUMENT},
      {"0g", "0g", ERR_BAD_DOCUMENT},
      {"blank inside", valid.substr(0, 10) + " " + valid.substr(11), ERR_BAD_DOCUMENT},
      {"sign", "-1", ERR_BAD_DOCUMENT},
      {"not a block of the key", std::string(2 * ModulusBytes(), 'f'), ERR_DECRYPT_FAILED},
      {"a block cut short", valid.substr(0, valid.size() - 2), ERR_DECRYPT_FAILED},
  };
  for (const auto& c : cases) {
    uint8_t out[300];
    EXPECT_EQ(c.expected, PrivateDecryptHex(c.hex.data(), static_cast<int>(c.hex.size()), out,
                                            sizeof(out), &secret))
        << c.name;
  }
  uint8_t out[4] = {9, 9, 9, 9};
  EXPECT_EQ(0, PrivateDecryptHex("", 0, out, sizeof(out), &secret));
  EXPECT_EQ(0, out[0]);
  EXPECT_EQ(ERR_BAD_ARGUMENT, PrivateDecryptHex(valid.data(), -1, out, 0, &secret));
  EXPECT_EQ(ERR_BAD_ARGUMENT, PrivateDecryptHex(valid.data(), -1, nullptr, 10, &secret));
}

TEST_F(HexRsaTest, PlaintextIsCutToTheCapacity) {
  const Bytes data = Data(20);
  const std::string hex = EncryptHex(data, &pub);
  // Exactly the plaintext's length: its last byte gives way to the NUL.
  for (int capacity : {20, 7, 1}) {
    Bytes out(static_cast<size_t>(capacity), 0xEE);  // exact size, so ASan sees any overrun
    ASSERT_EQ(capacity - 1, PrivateDecryptHex(hex.data(), -1, out.data(), capacity, &secret));
    EXPECT_EQ(Bytes(data.begin(), data.begin() + capacity - 1),
              Bytes(out.begin(), out.end() - 1));
    EXPECT_EQ(0, out.back());
  }
}

TEST_F(HexRsaTest, EngineThatIgnoresTheOutputSize) {
  InstallFakeEngine();
  KeyHandle fakeSecret{};
  ASSERT_EQ(0, LoadTestKey(KeyKindSecret, &fakeSecret, OpensslEngine));
  g_fake.decryptLength = 200;  // far more than the caller has room for
  Bytes out(8, 0xEE);
  EXPECT_EQ(7, PrivateDecryptHex("00ff", -1, out.data(), 8, &fakeSecret));
  EXPECT_EQ(Bytes(7, 0x33), Bytes(out.begin(), out.end() - 1));
  (void)CloseKey(&fakeSecret);
}

TEST_F(HexRsaTest, EntryChecks) {
  uint8_t out[16];
  char text[16];
  for (const auto& c : kBadHandles) {
    KeyHandle storage;
    EXPECT_EQ(c.expected, PublicEncryptHex(nullptr, 3, nullptr, 0, BadHandle(c, storage)))
        << c.name;
    EXPECT_EQ(c.expected, PrivateDecryptHex("zz", 2, out, 16, BadHandle(c, storage))) << c.name;
  }
  CryptoEngine* fake = InstallFakeEngine();
  fake->PublicEncrypt = nullptr;
  fake->PrivateDecrypt = nullptr;
  KeyHandle handle{};
  handle.engine = OpensslEngine;
  handle.kind = KeyKindPublic;
  EXPECT_EQ(ERR_NOT_SUPPORTED, PublicEncryptHex(nullptr, 3, text, 0,
                                                &handle));
  EXPECT_EQ(ERR_NOT_SUPPORTED, PrivateDecryptHex("zz", 2, out, 16, &handle));
}

}  // namespace
