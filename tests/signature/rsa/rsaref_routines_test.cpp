// Engine 0's routines that its slots do not use: the pool clear, the CRT derivation and
// the random bytes from the system generator.
#include <gtest/gtest.h>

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
