#include <gtest/gtest.h>

#include <random>

#include "signature/rsa/rsa_core.h"
#include "tests/signature/rsa/openssl_oracle.h"

namespace {

// A random k-byte number below the modulus.
Bytes BelowModulus(const OracleKeyPair& key, std::mt19937& rng) {
  Bytes in(static_cast<size_t>(key.k));
  for (auto& b : in) b = static_cast<uint8_t>(rng());
  in[0] = 0;
  return in;
}

class RsaOps : public ::testing::TestWithParam<int> {};

TEST_P(RsaOps, RawOperationsEqualOpenssl) {
  const OracleKeyPair& key = CachedOpensslKey(GetParam());
  std::mt19937 rng(GetParam());
  for (int i = 0; i < 8; ++i) {
    Bytes in = BelowModulus(key, rng);
    Bytes out(RSA_MAX_LEN);
    int outLen = 0;
    ASSERT_EQ(RsaPrivateOp(out.data(), &outLen, in.data(), key.k, &key.priv), RSA_OK);
    out.resize(static_cast<size_t>(outLen));
    EXPECT_EQ(out, OpensslPrivateDecrypt(key.rsa.get(), in, RSA_NO_PADDING));

    Bytes pub(RSA_MAX_LEN);
    ASSERT_EQ(RsaPublicOp(pub.data(), &outLen, in.data(), key.k, &key.pub), RSA_OK);
    pub.resize(static_cast<size_t>(outLen));
    EXPECT_EQ(pub, OpensslPublicEncrypt(key.rsa.get(), in, RSA_NO_PADDING));
  }
}

TEST_P(RsaOps, ShortInputIsTheSameNumber) {
  const OracleKeyPair& key = CachedOpensslKey(GetParam());
  Bytes shortIn{0x01, 0x02, 0x03}, wide(static_cast<size_t>(key.k), 0);
  std::copy(shortIn.begin(), shortIn.end(), wide.end() - 3);
  uint8_t a[RSA_MAX_LEN], b[RSA_MAX_LEN];
  int aLen = 0, bLen = 0;
  ASSERT_EQ(RsaPrivateOp(a, &aLen, shortIn.data(), 3, &key.priv), RSA_OK);
  ASSERT_EQ(RsaPrivateOp(b, &bLen, wide.data(), key.k, &key.priv), RSA_OK);
  EXPECT_EQ(aLen, key.k);
  EXPECT_EQ(Bytes(a, a + aLen), Bytes(b, b + bLen));
}

TEST_P(RsaOps, InputNotBelowTheModulusIsRefused) {
  const OracleKeyPair& key = CachedOpensslKey(GetParam());
  Bytes n(key.priv.modulus + RSA_MAX_LEN - key.k, key.priv.modulus + RSA_MAX_LEN);
  Bytes above(n.size(), 0xFF);
  uint8_t out[RSA_MAX_LEN];
  int outLen = 0;
  for (const Bytes& in : {n, above}) {
    EXPECT_EQ(RsaPublicOp(out, &outLen, in.data(), key.k, &key.pub), RSA_BAD_DATA);
    EXPECT_EQ(RsaPrivateOp(out, &outLen, in.data(), key.k, &key.priv), RSA_BAD_DATA);
  }
  Bytes longer(static_cast<size_t>(key.k + 1), 0);
  EXPECT_EQ(RsaPublicOp(out, &outLen, longer.data(), key.k + 1, &key.pub), RSA_BAD_LENGTH);
  EXPECT_EQ(RsaPrivateOp(out, &outLen, longer.data(), key.k + 1, &key.priv), RSA_BAD_LENGTH);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RsaOps, ::testing::Values(512, 1031, 2048));

TEST(RsaOpsRecords, UnusableRecordsAreRefused) {
  const OracleKeyPair& key = CachedOpensslKey(512);
  uint8_t in[1] = {2}, out[RSA_MAX_LEN];
  int outLen = 0;
  RsaPublicKeyRecord pub = key.pub;
  for (uint32_t bits : {0u, 2049u, 0xFFFFFFFFu}) {
    pub.bits = bits;
    EXPECT_EQ(RsaPublicOp(out, &outLen, in, 1, &pub), RSA_BAD_LENGTH) << bits;
  }
  RsaPrivateKeyRecord priv = key.priv;
  std::fill(std::begin(priv.prime2), std::end(priv.prime2), 0);
  EXPECT_EQ(RsaPrivateOp(out, &outLen, in, 1, &priv), RSA_BAD_DATA);
  RsaPublicKeyRecord zero = key.pub;
  std::fill(std::begin(zero.modulus), std::end(zero.modulus), 0);
  EXPECT_EQ(RsaPublicOp(out, &outLen, in, 1, &zero), RSA_BAD_DATA);
}

}  // namespace
