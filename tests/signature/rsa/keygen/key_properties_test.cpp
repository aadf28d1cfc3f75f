#include <gtest/gtest.h>

#include <cstring>

#include "signature/rsa/rsa_core.h"
#include "tests/signature/rsa/openssl_oracle.h"

namespace {

struct SizeCase {
  uint32_t bits;
  uint32_t use65537;
};

class KeyProperties : public ::testing::TestWithParam<SizeCase> {};

TEST_P(KeyProperties, GeneratedPairIsSound) {
  const SizeCase c = GetParam();
  Bytes seed(16);
  for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<uint8_t>(c.bits + 13 * i + c.use65537);
  RandomPool pool = SeededPool(seed);
  RsaPublicKeyRecord pub;
  RsaPrivateKeyRecord priv;
  RsaKeyRequest request{c.bits, c.use65537};
  ASSERT_EQ(RsaGenerateKeys(&pub, &priv, &request, &pool), RSA_OK);
  ExpectGeneratedKey(pub, priv, c.bits, c.use65537 ? 65537 : 3);

  // The pair works both ways, against OpenSSL too.
  RsaPtr rsa = OpensslKeyFromRecord(priv);
  const int k = RsaModulusBytes(c.bits);
  Bytes data(static_cast<size_t>(k - 11), 0x3C);
  uint8_t sig[RSA_MAX_LEN];
  int sigLen = 0;
  ASSERT_EQ(RsaPadSign(sig, &sigLen, data.data(), k - 11, &priv), RSA_OK);
  EXPECT_EQ(OpensslPublicDecrypt(rsa.get(), Bytes(sig, sig + sigLen), RSA_PKCS1_PADDING), data);
}

INSTANTIATE_TEST_SUITE_P(Sizes, KeyProperties,
                         ::testing::Values(SizeCase{508, 1}, SizeCase{509, 1}, SizeCase{1024, 1},
                                           SizeCase{1025, 1}, SizeCase{2047, 1}, SizeCase{2048, 1},
                                           SizeCase{508, 0}, SizeCase{1025, 0}, SizeCase{2048, 0}),
                         [](const auto& info) {
                           return std::to_string(info.param.bits) +
                                  (info.param.use65537 ? "_e65537" : "_e3");
                         });

TEST(KeyDeterminism, FullSizeKeyFollowsTheSeed) {
  Bytes seed = {0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  auto [p, q] = ExpectedPrimes(seed, 2048, 65537);
  ASSERT_TRUE(p && q);
  RandomPool pool = SeededPool(seed);
  RsaPublicKeyRecord pub;
  RsaPrivateKeyRecord priv;
  RsaKeyRequest request{2048, 1};
  ASSERT_EQ(RsaGenerateKeys(&pub, &priv, &request, &pool), RSA_OK);
  EXPECT_EQ(0, BN_cmp(BnFromBytes(priv.prime1, RSA_MAX_PRIME_LEN).get(), p.get()));
  EXPECT_EQ(0, BN_cmp(BnFromBytes(priv.prime2, RSA_MAX_PRIME_LEN).get(), q.get()));
}

}  // namespace
