#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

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

// One blinding kept across operations, as each thread keeps it: every operation still
// gives the plain result, every one blinds its base with a different factor (the pair
// squared, then a fresh pair once the uses are spent), and a change of key draws a
// pair for the new key.
TEST(Blinding, PairKeptAcrossOperationsAndKeys) {
  struct Operand {
    int bits;
    Num n, e, c;
    int nDigits, eDigits, pDigits;
    WipedDigits<2 * MAX_DIGITS> plain;
  };
  Operand operands[2];
  const int sizes[] = {512, 1024};
  for (int k = 0; k < 2; ++k) {
    Operand& o = operands[k];
    const OracleKeyPair& key = CachedOpensslKey(sizes[k]);
    o.bits = sizes[k];
    NumDecode(o.n, MAX_DIGITS, key.priv.modulus, RSA_MAX_LEN);
    NumDecode(o.e, MAX_DIGITS, key.priv.publicExponent, RSA_MAX_LEN);
    o.nDigits = NumDigits(o.n, MAX_DIGITS);
    o.eDigits = NumDigits(o.e, MAX_DIGITS);
    o.pDigits = ((o.bits + 31) / 32 + 1) / 2;
    NumAssign(o.c, o.n, MAX_DIGITS);
    o.c[0] -= 999;
    NumAssignZero(o.plain, 2 * MAX_DIGITS);
    ASSERT_TRUE(CrtPrivateExp(o.plain, o.c, o.nDigits, key.priv, o.pDigits));
  }

  Blinding blinding;
  // Two keys in turn, then one key for more operations than a pair serves.
  const int sequence[] = {0, 0, 1, 0, 1, 1};
  int operation = 0;
  for (int k : sequence) {
    const Operand& o = operands[k];
    const int count = operation == 5 ? 2 * Blinding::kUsesPerFactor + 3 : 2;
    Num previous;
    NumAssignZero(previous, MAX_DIGITS);
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(blinding.Next(o.n, o.nDigits, o.e, o.eDigits));
      Num b;
      NumAssign(b, o.c, MAX_DIGITS);
      blinding.Blind(b);
      EXPECT_NE(0, NumCompare(b, previous, o.nDigits)) << "a factor was used twice";
      NumAssign(previous, b, MAX_DIGITS);
      WipedDigits<2 * MAX_DIGITS> m;
      NumAssignZero(m, 2 * MAX_DIGITS);
      ASSERT_TRUE(CrtPrivateExp(m, b, o.nDigits, CachedOpensslKey(o.bits).priv, o.pDigits));
      blinding.Unblind(m);
      ASSERT_EQ(0, NumCompare(m, o.plain, o.nDigits)) << o.bits << " bits, operation " << i;
    }
    ++operation;
  }
}

// After a fork the child must not go on with its parent's pair: both would blind their
// next operation with the same factor.
TEST(Blinding, ForkedChildDrawsItsOwnPair) {
  const OracleKeyPair& key = CachedOpensslKey(512);
  Num n, e, c;
  NumDecode(n, MAX_DIGITS, key.priv.modulus, RSA_MAX_LEN);
  NumDecode(e, MAX_DIGITS, key.priv.publicExponent, RSA_MAX_LEN);
  const int nDigits = NumDigits(n, MAX_DIGITS), eDigits = NumDigits(e, MAX_DIGITS);
  NumAssignDigit(c, 1234567, MAX_DIGITS);
  Blinding blinding;
  ASSERT_TRUE(blinding.Next(n, nDigits, e, eDigits));

  int pipeEnds[2];
  ASSERT_EQ(0, pipe(pipeEnds));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Num b;
    NumAssign(b, c, MAX_DIGITS);
    bool ready = blinding.Next(n, nDigits, e, eDigits);
    if (ready) blinding.Blind(b);
    ssize_t written = write(pipeEnds[1], b.d, sizeof(NumDigit) * nDigits);
    _exit(ready && written == static_cast<ssize_t>(sizeof(NumDigit) * nDigits) ? 0 : 1);
  }
  close(pipeEnds[1]);
  Num fromChild, b;
  NumAssignZero(fromChild, MAX_DIGITS);
  ssize_t got = read(pipeEnds[0], fromChild.d, sizeof(NumDigit) * nDigits);
  close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(static_cast<ssize_t>(sizeof(NumDigit) * nDigits), got);

  ASSERT_TRUE(blinding.Next(n, nDigits, e, eDigits));
  NumAssign(b, c, MAX_DIGITS);
  blinding.Blind(b);
  EXPECT_NE(0, NumCompare(b, fromChild, nDigits));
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
