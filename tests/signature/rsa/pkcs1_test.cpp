#include <gtest/gtest.h>

#include <cstring>

#include "signature/rsa/rsa_core.h"
#include "tests/signature/rsa/openssl_oracle.h"

namespace {

Bytes Pattern(int length, uint8_t first) {
  Bytes data(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) data[static_cast<size_t>(i)] = static_cast<uint8_t>(first + 3 * i);
  return data;
}

class Pkcs1 : public ::testing::TestWithParam<int> {
 protected:
  const OracleKeyPair& key_ = CachedOpensslKey(GetParam());
  RandomPool pool_ = SeededPool(Pattern(16, 0x40));
};

TEST_P(Pkcs1, SignaturesEqualOpensslPrivateEncrypt) {
  for (int length : {1, 35, key_.k - 11}) {
    SCOPED_TRACE(length);
    Bytes data = Pattern(length, 7);
    Bytes sig(RSA_MAX_LEN);
    int sigLen = 0;
    ASSERT_EQ(RsaPadSign(sig.data(), &sigLen, data.data(), length, &key_.priv), RSA_OK);
    sig.resize(static_cast<size_t>(sigLen));
    EXPECT_EQ(sig, OpensslPrivateEncrypt(key_.rsa.get(), data, RSA_PKCS1_PADDING));

    Bytes back(RSA_MAX_LEN);
    int backLen = 0;
    ASSERT_EQ(RsaVerifyUnpad(back.data(), &backLen, sig.data(), sigLen, &key_.pub), RSA_OK);
    back.resize(static_cast<size_t>(backLen));
    EXPECT_EQ(back, data);
  }
  Bytes tooLong = Pattern(key_.k - 10, 1);
  uint8_t out[RSA_MAX_LEN];
  int outLen = 0;
  EXPECT_EQ(RsaPadSign(out, &outLen, tooLong.data(), key_.k - 10, &key_.priv), RSA_BAD_LENGTH);
}

TEST_P(Pkcs1, EncryptionInteroperatesWithOpenssl) {
  for (int length : {1, 20, key_.k - 11}) {
    SCOPED_TRACE(length);
    Bytes data = Pattern(length, 9);
    Bytes cipher(RSA_MAX_LEN);
    int cipherLen = 0;
    ASSERT_EQ(RsaPadEncrypt(cipher.data(), &cipherLen, data.data(), length, &key_.pub, &pool_),
              RSA_OK);
    cipher.resize(static_cast<size_t>(cipherLen));
    EXPECT_EQ(OpensslPrivateDecrypt(key_.rsa.get(), cipher, RSA_PKCS1_PADDING), data);

    // The block itself: 0x00 0x02, padding without a zero byte, 0x00, the data.
    Bytes block = OpensslPrivateDecrypt(key_.rsa.get(), cipher, RSA_NO_PADDING);
    ASSERT_EQ(block.size(), static_cast<size_t>(key_.k));
    EXPECT_EQ(block[0], 0x00);
    EXPECT_EQ(block[1], 0x02);
    const size_t separator = static_cast<size_t>(key_.k - length - 1);
    for (size_t i = 2; i < separator; ++i) ASSERT_NE(block[i], 0x00) << i;
    EXPECT_EQ(block[separator], 0x00);

    Bytes theirs = OpensslPublicEncrypt(key_.rsa.get(), data, RSA_PKCS1_PADDING);
    Bytes plain(RSA_MAX_LEN);
    int plainLen = 0;
    ASSERT_EQ(RsaDecryptUnpad(plain.data(), &plainLen, theirs.data(),
                              static_cast<int>(theirs.size()), &key_.priv),
              RSA_OK);
    plain.resize(static_cast<size_t>(plainLen));
    EXPECT_EQ(plain, data);
  }
  Bytes tooLong = Pattern(key_.k - 10, 1);
  uint8_t out[RSA_MAX_LEN];
  int outLen = 0;
  EXPECT_EQ(RsaPadEncrypt(out, &outLen, tooLong.data(), key_.k - 10, &key_.pub, &pool_),
            RSA_BAD_LENGTH);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Pkcs1, ::testing::Values(512, 1031, 2048));

// Blocks built by hand and put through OpenSSL's raw operation, then checked by ours.
struct UnpadCase {
  const char* name;
  uint8_t type;      // block type byte
  int separatorAt;   // index of the 0x00 separator; -1 for none
  uint8_t fill;      // padding byte (type 1); 0 means random non-zero bytes
  int expected;
};

Bytes MakeBlock(const UnpadCase& c, int k) {
  Bytes block(static_cast<size_t>(k), 0x5C);
  block[0] = 0x00;
  block[1] = c.type;
  for (int i = 2; i < k; ++i) block[static_cast<size_t>(i)] = c.fill ? c.fill : static_cast<uint8_t>(1 + i % 250);
  if (c.separatorAt >= 0) {
    block[static_cast<size_t>(c.separatorAt)] = 0x00;
    for (int i = c.separatorAt + 1; i < k; ++i) block[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  }
  return block;
}

TEST(Pkcs1Unpad, Type1Checks) {
  const OracleKeyPair& key = CachedOpensslKey(1024);
  const int k = key.k;
  const UnpadCase cases[] = {
      {"well formed", 0x01, 40, 0xFF, RSA_OK},
      {"eight padding bytes", 0x01, 10, 0xFF, RSA_OK},
      {"seven padding bytes", 0x01, 9, 0xFF, RSA_BAD_DATA},
      {"block type 2", 0x02, 40, 0xFF, RSA_BAD_DATA},
      {"run ends in 0x01", 0x01, -1, 0xFF, RSA_BAD_DATA},
      {"run of 0xFE", 0x01, 40, 0xFE, RSA_BAD_DATA},
      {"separator last: empty data", 0x01, k - 1, 0xFF, RSA_OK},
  };
  for (const UnpadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes block = MakeBlock(c, k);
    if (c.separatorAt < 0) block[40] = 0x01;
    Bytes sig = OpensslPrivateEncrypt(key.rsa.get(), block, RSA_NO_PADDING);
    ASSERT_EQ(sig.size(), static_cast<size_t>(k));
    uint8_t out[RSA_MAX_LEN];
    int outLen = -1;
    EXPECT_EQ(RsaVerifyUnpad(out, &outLen, sig.data(), k, &key.pub), c.expected);
    if (c.expected == RSA_OK) {
      EXPECT_EQ(outLen, k - c.separatorAt - 1);
    }
  }
  Bytes longer(static_cast<size_t>(k + 1), 0);
  uint8_t out[RSA_MAX_LEN];
  int outLen = 0;
  EXPECT_EQ(RsaVerifyUnpad(out, &outLen, longer.data(), k + 1, &key.pub), RSA_BAD_LENGTH);
}

TEST(Pkcs1Unpad, Type2Checks) {
  const OracleKeyPair& key = CachedOpensslKey(1024);
  const int k = key.k;
  const UnpadCase cases[] = {
      {"well formed", 0x02, 50, 0, RSA_OK},
      {"eight padding bytes", 0x02, 10, 0, RSA_OK},
      {"seven padding bytes", 0x02, 9, 0, RSA_BAD_DATA},
      {"block type 1", 0x01, 50, 0, RSA_BAD_DATA},
      {"no separator", 0x02, -1, 0, RSA_BAD_DATA},
      {"separator only at the last byte", 0x02, k - 1, 0, RSA_BAD_DATA},
      {"separator next to last: one byte", 0x02, k - 2, 0, RSA_OK},
  };
  for (const UnpadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes block = MakeBlock(c, k);
    Bytes cipher = OpensslPublicEncrypt(key.rsa.get(), block, RSA_NO_PADDING);
    ASSERT_EQ(cipher.size(), static_cast<size_t>(k));
    uint8_t out[RSA_MAX_LEN];
    int outLen = -1;
    EXPECT_EQ(RsaDecryptUnpad(out, &outLen, cipher.data(), k, &key.priv), c.expected);
    if (c.expected == RSA_OK) {
      EXPECT_EQ(outLen, k - c.separatorAt - 1);
    }
  }
  Bytes longer(static_cast<size_t>(k + 1), 0);
  uint8_t out[RSA_MAX_LEN];
  int outLen = 0;
  EXPECT_EQ(RsaDecryptUnpad(out, &outLen, longer.data(), k + 1, &key.priv), RSA_BAD_LENGTH);
}

TEST(Pkcs1Padding, UnseededPoolStopsTheEncryption) {
  // Before, a refusing pool left the padding loop drawing forever.
  const OracleKeyPair& key = CachedOpensslKey(512);
  RandomPool pool;
  RandomPoolInit(&pool);
  uint8_t data[4] = {1, 2, 3, 4}, out[RSA_MAX_LEN];
  int outLen = 0;
  EXPECT_EQ(RsaPadEncrypt(out, &outLen, data, 4, &key.pub, &pool), RSA_NEED_SEED);
}

}  // namespace
