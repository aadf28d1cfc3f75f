#include <gtest/gtest.h>

#include <random>

#include "signature/rsa/rsa_private.h"
#include "tests/signature/rsa/openssl_oracle.h"

namespace {

BnPtr BnFromLimbs(const MontLimb* a, int limbs) {
  NumDigit digits[2 * MONT_MAX_LIMBS];
  DigitsFromLimbs(digits, 2 * limbs, a, limbs);
  return BnFromDigits(digits, 2 * limbs);
}

TEST(InverseModOdd, AgreesWithOpenssl) {
  std::mt19937_64 rng(27);
  for (int limbs : {1, 2, 5, 8, 16, 17, 32, 33}) {
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(testing::Message() << limbs << " limbs, round " << round);
      MontLimb n[MONT_MAX_LIMBS], a[MONT_MAX_LIMBS], inverse[MONT_MAX_LIMBS];
      for (int j = 0; j < limbs; ++j) n[j] = rng();
      n[0] |= 1;
      n[limbs - 1] |= MontLimb{1} << 63;
      if (round == 0) {
        for (int j = 0; j < limbs; ++j) a[j] = j == 0;  // 1
      } else if (round == 1) {
        for (int j = 0; j < limbs; ++j) a[j] = n[j];
        a[0] -= 1;  // n - 1
      } else {
        for (int j = 0; j < limbs; ++j) a[j] = rng() >> (round % 3) * 20;
        a[limbs - 1] >>= 1;
      }
      MontLimb n0 = n[0];
      for (int i = 0; i < 5; ++i) n0 *= 2 - n[0] * n0;
      n0 = 0 - n0;

      BnPtr bnA = BnFromLimbs(a, limbs), bnN = BnFromLimbs(n, limbs);
      BN_CTX* ctx = BN_CTX_new();
      BnPtr expected(BN_mod_inverse(nullptr, bnA.get(), bnN.get(), ctx));
      BN_CTX_free(ctx);
      ASSERT_EQ(InverseModOdd(inverse, a, n, n0, limbs), expected != nullptr);
      if (expected) {
        EXPECT_EQ(0, BN_cmp(BnFromLimbs(inverse, limbs).get(), expected.get()));
      }
    }
  }
}

TEST(InverseModOdd, CommonFactorIsReported) {
  // n = 3 * 5 * 7 * ... * 41 and numbers sharing one of its factors.
  MontLimb n[1] = {3ull * 5 * 7 * 11 * 13 * 17 * 19 * 23 * 29 * 31 * 37 * 41};
  MontLimb n0 = n[0];
  for (int i = 0; i < 5; ++i) n0 *= 2 - n[0] * n0;
  n0 = 0 - n0;
  MontLimb inverse[1];
  for (MontLimb factor : {3ull, 37ull, 41ull * 1000003}) {
    MontLimb a[1] = {factor};
    EXPECT_FALSE(InverseModOdd(inverse, a, n, n0, 1)) << factor;
  }
}

TEST(Blinding, BlindedExponentiationGivesTheSameResult) {
  for (int bits : {512, 2048}) {
    const OracleKeyPair& key = CachedOpensslKey(bits);
    const int pDigits = ((bits + 31) / 32 + 1) / 2;
    Num n, e, c;
    NumDecode(n, MAX_DIGITS, key.priv.modulus, RSA_MAX_LEN);
    NumDecode(e, MAX_DIGITS, key.priv.publicExponent, RSA_MAX_LEN);
    const int nDigits = NumDigits(n, MAX_DIGITS);
    const int eDigits = NumDigits(e, MAX_DIGITS);
    NumAssign(c, n, MAX_DIGITS);
    c[0] -= 12345;

    WipedDigits<2 * MAX_DIGITS> plain;
    NumAssignZero(plain, 2 * MAX_DIGITS);
    ASSERT_TRUE(CrtPrivateExp(plain, c, nDigits, key.priv, pDigits));

    Num blinded[2];
    for (Num& b : blinded) {
      Blinding blinding;
      ASSERT_TRUE(blinding.Start(n, nDigits, e, eDigits));
      NumAssign(b, c, MAX_DIGITS);
      blinding.Blind(b);
      EXPECT_NE(0, NumCompare(b, c, nDigits)) << "the base was not blinded";
      WipedDigits<2 * MAX_DIGITS> m;
      NumAssignZero(m, 2 * MAX_DIGITS);
      ASSERT_TRUE(CrtPrivateExp(m, b, nDigits, key.priv, pDigits));
      blinding.Unblind(m);
      EXPECT_EQ(0, NumCompare(m, plain, nDigits)) << bits;
    }
    // Each operation draws its own factor.
    EXPECT_NE(0, NumCompare(blinded[0], blinded[1], nDigits));
  }
}

TEST(Blinding, NoExponentNoBlinding) {
  const OracleKeyPair& key = CachedOpensslKey(512);
  Num n, zero;
  NumDecode(n, MAX_DIGITS, key.priv.modulus, RSA_MAX_LEN);
  NumAssignZero(zero, MAX_DIGITS);
  Blinding blinding;
  EXPECT_FALSE(blinding.Start(n, NumDigits(n, MAX_DIGITS), zero, 1));
}

}  // namespace
