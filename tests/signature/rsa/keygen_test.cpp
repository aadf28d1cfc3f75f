#include <gtest/gtest.h>

#include <cstring>

#include "signature/rsa/rsa_core.h"
#include "tests/signature/rsa/openssl_oracle.h"

namespace {

Bytes Seed(uint8_t first) {
  Bytes seed(16);
  for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<uint8_t>(first * 31 + i);
  return seed;
}

struct Generated {
  int status;
  RsaPublicKeyRecord pub;
  RsaPrivateKeyRecord priv;
};

Generated Generate(uint32_t bits, uint32_t use65537, const Bytes& seed) {
  Generated g{};
  RandomPool pool = SeededPool(seed);
  RsaKeyRequest request{bits, use65537};
  g.status = RsaGenerateKeys(&g.pub, &g.priv, &request, &pool);
  return g;
}

TEST(KeyGeneration, SizesOutsideTheRangeAreRefused) {
  for (uint32_t bits : {0u, 507u, 2049u, 4096u}) {
    EXPECT_EQ(Generate(bits, 1, Seed(1)).status, RSA_BAD_MODULUS_SIZE) << bits;
  }
}

TEST(KeyGeneration, UnseededPoolIsReported) {
  RandomPool pool;
  RandomPoolInit(&pool);
  RsaPublicKeyRecord pub;
  RsaPrivateKeyRecord priv;
  RsaKeyRequest request{512, 1};
  EXPECT_EQ(RsaGenerateKeys(&pub, &priv, &request, &pool), RSA_NEED_SEED);
}

TEST(KeyGeneration, SmallKeysHaveEveryProperty) {
  struct Case {
    uint32_t bits;
    uint32_t use65537;
    uint32_t e;
  } cases[] = {{508, 1, 65537}, {509, 0, 3}, {1024, 1, 65537}};
  for (const Case& c : cases) {
    Generated g = Generate(c.bits, c.use65537, Seed(static_cast<uint8_t>(c.bits)));
    ASSERT_EQ(g.status, RSA_OK);
    ExpectGeneratedKey(g.pub, g.priv, c.bits, c.e);
  }
}

TEST(KeyGeneration, SameSeedSameKeyAndTheExpectedPrimes) {
  const Bytes seed = Seed(7);
  Generated a = Generate(1024, 1, seed), b = Generate(1024, 1, seed);
  ASSERT_EQ(a.status, RSA_OK);
  ASSERT_EQ(b.status, RSA_OK);
  EXPECT_EQ(0, std::memcmp(&a.priv, &b.priv, sizeof(a.priv)));
  EXPECT_EQ(0, std::memcmp(&a.pub, &b.pub, sizeof(a.pub)));

  Bytes next;
  auto [p, q] = ExpectedPrimes(seed, 1024, 65537, &next);
  ASSERT_TRUE(p && q);
  BnPtr ourP = BnFromBytes(a.priv.prime1, RSA_MAX_PRIME_LEN);
  BnPtr ourQ = BnFromBytes(a.priv.prime2, RSA_MAX_PRIME_LEN);
  EXPECT_EQ(0, BN_cmp(ourP.get(), p.get()));
  EXPECT_EQ(0, BN_cmp(ourQ.get(), q.get()));

  // The prime tests draw nothing from the pool: after the key it gives what a pool
  // that only served the candidates gives.
  RandomPool pool = SeededPool(seed);
  RsaKeyRequest request{1024, 1};
  ASSERT_EQ(RsaGenerateKeys(&a.pub, &a.priv, &request, &pool), RSA_OK);
  Bytes after(16);
  ASSERT_EQ(RandomPoolRead(after.data(), 16, &pool), RSA_OK);
  EXPECT_EQ(after, next);

  Generated other = Generate(1024, 1, Seed(8));
  EXPECT_NE(0, std::memcmp(other.priv.modulus, a.priv.modulus, RSA_MAX_LEN));
}

TEST(KeyGeneration, GeneratedKeysSignLikeOpenssl) {
  Generated g = Generate(768, 1, Seed(3));
  ASSERT_EQ(g.status, RSA_OK);
  RsaPtr rsa = OpensslKeyFromRecord(g.priv);
  Bytes data(20, 0xAB);
  uint8_t sig[RSA_MAX_LEN];
  int sigLen = 0;
  ASSERT_EQ(RsaPadSign(sig, &sigLen, data.data(), 20, &g.priv), RSA_OK);
  EXPECT_EQ(Bytes(sig, sig + sigLen), OpensslPrivateEncrypt(rsa.get(), data, RSA_PKCS1_PADDING));
}

}  // namespace
