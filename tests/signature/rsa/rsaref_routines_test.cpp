// Engine 0's routines that its slots do not use: the pool clear, the CRT derivation, the
// key pair made by CryptoAPI and the random bytes from the system generator.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>

#include <openssl/rsa.h>

#include <cstring>
#include <utility>

#include "platform/capi/crypt_api.h"
#include "signature/rsa/rsa_core.h"
#include "signature/rsa/rsaref_engine.h"
#include "tests/signature/rsa/openssl_oracle.h"

namespace {

TEST(RsarefClearPool, ZeroesEveryFieldOfASeededPool) {
  RandomPool pool = SeededPool(Bytes(16, 0x5A));
  uint8_t drawn[5];
  ASSERT_EQ(RandomPoolRead(drawn, sizeof drawn, &pool), RSA_OK);
  ASSERT_NE(pool.outputLeft, 0u);

  RsarefClearPool(&pool);
  const RandomPool zero{};
  EXPECT_EQ(std::memcmp(&pool, &zero, sizeof pool), 0);
  RsarefClearPool(nullptr);  // nothing to clear
}

// An OpenSSL key's record with the CRT values taken away: the derivation must give
// back OpenSSL's values, whichever order the primes come in.
TEST(RsarefDeriveCrtValues, GivesOpensslsValuesForEitherPrimeOrder) {
  for (int bits : {1024, 2048}) {
    SCOPED_TRACE(bits);
    const RsaPrivateKeyRecord& expected = CachedOpensslKey(bits).priv;
    for (bool swapped : {false, true}) {
      RsaPrivateKeyRecord record = expected;
      if (swapped) std::swap(record.prime1, record.prime2);
      std::memset(record.exponent1, 0, sizeof record.exponent1);
      std::memset(record.exponent2, 0xEE, sizeof record.exponent2);
      std::memset(record.coefficient, 0x77, sizeof record.coefficient);
      ASSERT_EQ(RsarefDeriveCrtValues(&record), 0) << swapped;
      EXPECT_EQ(std::memcmp(&record, &expected, sizeof record), 0) << swapped;
    }
  }
}

TEST(RsarefDeriveCrtValues, RefusesNumbersThatGiveNoCrtValuesAndLeavesTheRecord) {
  const RsaPrivateKeyRecord& good = CachedOpensslKey(1024).priv;
  struct Case {
    const char* name;
    void (*spoil)(RsaPrivateKeyRecord&);
  } cases[] = {
      {"bits 0", [](RsaPrivateKeyRecord& r) { r.bits = 0; }},
      {"bits 2049", [](RsaPrivateKeyRecord& r) { r.bits = 2049; }},
      {"prime2 zero", [](RsaPrivateKeyRecord& r) { std::memset(r.prime2, 0, sizeof r.prime2); }},
      {"prime1 one", [](RsaPrivateKeyRecord& r) {
         std::memset(r.prime1, 0, sizeof r.prime1);
         r.prime1[RSA_MAX_PRIME_LEN - 1] = 1;
       }},
      {"equal primes", [](RsaPrivateKeyRecord& r) { std::memcpy(r.prime2, r.prime1, sizeof r.prime1); }},
      {"primes sharing a factor", [](RsaPrivateKeyRecord& r) {
         // Both even: 2 divides both, so prime2 has no inverse modulo prime1.
         r.prime1[RSA_MAX_PRIME_LEN - 1] &= 0xFE;
         r.prime2[RSA_MAX_PRIME_LEN - 1] &= 0xFE;
       }},
      {"prime wider than half the modulus", [](RsaPrivateKeyRecord& r) { r.bits = 512; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RsaPrivateKeyRecord record = good;
    c.spoil(record);
    const RsaPrivateKeyRecord before = record;
    EXPECT_EQ(RsarefDeriveCrtValues(&record), -1);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
  }
  EXPECT_EQ(RsarefDeriveCrtValues(nullptr), -1);
}

// The records as CryptoAPI's key pair fills them must be a key OpenSSL accepts whole,
// with the engine's prime order and CRT values, and one the core signs with.
TEST(RsarefGenerateKeysWithCapi, FillsBothRecordsWithAValidKey) {
  for (int bits : {512, 1024, 2048}) {
    SCOPED_TRACE(bits);
    RsaPublicKeyRecord pub;
    RsaPrivateKeyRecord priv;
    std::memset(&pub, 0xAA, sizeof pub);
    std::memset(&priv, 0xAA, sizeof priv);
    const auto containers = CapiContainerNamesForTesting();
    ASSERT_EQ(RsarefGenerateKeysWithCapi(&pub, &priv, bits), 0);
    EXPECT_EQ(CapiContainerNamesForTesting(), containers);  // a verify context: no container

    EXPECT_EQ(pub.bits, static_cast<uint32_t>(bits));
    EXPECT_EQ(priv.bits, static_cast<uint32_t>(bits));
    EXPECT_EQ(std::memcmp(pub.modulus, priv.modulus, RSA_MAX_LEN), 0);
    EXPECT_EQ(std::memcmp(pub.publicExponent, priv.publicExponent, RSA_MAX_LEN), 0);
    Bytes e65537(RSA_MAX_LEN, 0);
    e65537[RSA_MAX_LEN - 3] = 1;
    e65537[RSA_MAX_LEN - 1] = 1;
    EXPECT_EQ(Bytes(pub.publicExponent, pub.publicExponent + RSA_MAX_LEN), e65537);
    EXPECT_GT(std::memcmp(priv.prime1, priv.prime2, RSA_MAX_PRIME_LEN), 0);

    RsaPtr rsa = OpensslKeyFromRecord(priv);
    EXPECT_EQ(RSA_bits(rsa.get()), bits);
    EXPECT_EQ(RSA_check_key(rsa.get()), 1);
    const BIGNUM *n, *e, *d, *p, *q;
    RSA_get0_key(rsa.get(), &n, &e, &d);
    RSA_get0_factors(rsa.get(), &p, &q);
    BN_CTX* ctx = BN_CTX_new();
    for (const BIGNUM* prime : {p, q}) {
      BnPtr primeMinus1(BN_dup(prime)), product = NewBn();
      BN_sub_word(primeMinus1.get(), 1);
      BN_mod_mul(product.get(), e, d, primeMinus1.get(), ctx);
      EXPECT_TRUE(BN_is_one(product.get()));  // e * d = 1 modulo p - 1 and q - 1
    }
    BN_CTX_free(ctx);

    const Bytes digestInfo(35, 0x5C);
    Bytes signature(RsaModulusBytes(priv.bits)), recovered(signature.size());
    int length = 0, recoveredLength = 0;
    ASSERT_EQ(RsaPadSign(signature.data(), &length, digestInfo.data(), 35, &priv), RSA_OK);
    EXPECT_EQ(OpensslPublicDecrypt(rsa.get(), signature, RSA_PKCS1_PADDING), digestInfo);
    ASSERT_EQ(RsaVerifyUnpad(recovered.data(), &recoveredLength, signature.data(), length, &pub), RSA_OK);
    EXPECT_EQ(Bytes(recovered.begin(), recovered.begin() + recoveredLength), digestInfo);
  }
}

// Fails the chosen CryptoAPI call the chosen time it is made (1 for the first).
CapiCall g_failCall;
int g_failOnCall = 0;
int g_callsSeen = 0;
bool FailChosenCall(CapiCall call) { return call == g_failCall && ++g_callsSeen == g_failOnCall; }

TEST(RsarefGenerateKeysWithCapi, FailsWithBothRecordsWiped) {
  struct Case {
    const char* name;
    int bits;
    CapiCall failCall;
    int failOnCall;  // 0: no failure injected
  } cases[] = {
      {"507 bits", 507, CapiCall::AcquireContext, 0},
      {"2049 bits", 2049, CapiCall::AcquireContext, 0},
      {"size CryptoAPI refuses", 1032, CapiCall::AcquireContext, 0},
      {"no verify context", 1024, CapiCall::AcquireContext, 1},
      {"generation fails", 1024, CapiCall::GenKey, 1},
      {"length query fails", 1024, CapiCall::ExportKey, 1},
      {"export fails", 1024, CapiCall::ExportKey, 2},
  };
  const auto containers = CapiContainerNamesForTesting();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_failCall = c.failCall;
    g_failOnCall = c.failOnCall;
    g_callsSeen = 0;
    SetCapiFailureHookForTesting(c.failOnCall ? &FailChosenCall : nullptr);
    RsaPublicKeyRecord pub;
    RsaPrivateKeyRecord priv;
    std::memset(&pub, 0xAA, sizeof pub);
    std::memset(&priv, 0xAA, sizeof priv);
    EXPECT_EQ(RsarefGenerateKeysWithCapi(&pub, &priv, c.bits), -1);
    SetCapiFailureHookForTesting(nullptr);
    const RsaPublicKeyRecord zeroPub{};
    const RsaPrivateKeyRecord zeroPriv{};
    EXPECT_EQ(std::memcmp(&pub, &zeroPub, sizeof pub), 0);
    EXPECT_EQ(std::memcmp(&priv, &zeroPriv, sizeof priv), 0);
  }
  EXPECT_EQ(CapiContainerNamesForTesting(), containers);
  RsaPrivateKeyRecord priv{};
  RsaPublicKeyRecord pub{};
  EXPECT_EQ(RsarefGenerateKeysWithCapi(nullptr, &priv, 1024), -1);
  EXPECT_EQ(RsarefGenerateKeysWithCapi(&pub, nullptr, 1024), -1);
}

bool FailAcquire(CapiCall call) { return call == CapiCall::AcquireContext; }
bool FailGenRandom(CapiCall call) { return call == CapiCall::GenRandom; }

TEST(RsarefSystemRandomBytes, FillsTheCountOrReportsZero) {
  Bytes first(408, 0), second(408, 0);
  EXPECT_EQ(RsarefSystemRandomBytes(first.data(), 408), 408);
  EXPECT_EQ(RsarefSystemRandomBytes(second.data(), 408), 408);
  EXPECT_NE(first, Bytes(408, 0));
  EXPECT_NE(first, second);

  Bytes untouched(16, 0xAB);
  EXPECT_EQ(RsarefSystemRandomBytes(untouched.data(), 0), 0);
  EXPECT_EQ(RsarefSystemRandomBytes(nullptr, 16), 0);

  SetCapiFailureHookForTesting(&FailAcquire);
  EXPECT_EQ(RsarefSystemRandomBytes(untouched.data(), 16), 0);
  SetCapiFailureHookForTesting(&FailGenRandom);
  Bytes ignored(16, 0);
  EXPECT_EQ(RsarefSystemRandomBytes(ignored.data(), 16), 0);
  SetCapiFailureHookForTesting(nullptr);
  EXPECT_EQ(untouched, Bytes(16, 0xAB));
}

}  // namespace
