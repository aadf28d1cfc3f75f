// The Montgomery kernels against OpenSSL at every limb count the core uses, the fixed
// sizes (8, 16, 32 limbs) and the general loop, on moduli and operands chosen to make
// the column sums carry as far as they can: all-ones limbs, n - 1, zero and one.
#include <gtest/gtest.h>

#include <random>

#include "signature/rsa/montgomery.h"
#include "tests/signature/rsa/openssl_oracle.h"

namespace {

BnPtr BnFromLimbs(const MontLimb* a, int limbs) {
  NumDigit digits[2 * MONT_MAX_LIMBS];
  DigitsFromLimbs(digits, 2 * limbs, a, limbs);
  return BnFromDigits(digits, 2 * limbs);
}

enum class Modulus { Random, AllOnes, TopAndBottom };
enum class Operand { Random, AllOnes, NMinusOne, Zero, One };

struct Case {
  Modulus modulus;
  Operand a, b;
};

const Case kCases[] = {
    {Modulus::Random, Operand::Random, Operand::Random},
    {Modulus::Random, Operand::NMinusOne, Operand::NMinusOne},
    {Modulus::Random, Operand::Zero, Operand::Random},
    {Modulus::Random, Operand::One, Operand::NMinusOne},
    {Modulus::AllOnes, Operand::AllOnes, Operand::AllOnes},
    {Modulus::AllOnes, Operand::NMinusOne, Operand::Random},
    {Modulus::TopAndBottom, Operand::NMinusOne, Operand::NMinusOne},
    {Modulus::TopAndBottom, Operand::Random, Operand::One},
};

void MakeModulus(MontLimb* n, int limbs, Modulus kind, std::mt19937_64& rng) {
  for (int j = 0; j < limbs; ++j) {
    switch (kind) {
      case Modulus::Random: n[j] = rng(); break;
      case Modulus::AllOnes: n[j] = ~MontLimb{0}; break;
      case Modulus::TopAndBottom: n[j] = 0; break;
    }
  }
  n[0] |= 1;
  n[limbs - 1] |= MontLimb{1} << 63;
}

// An operand below n.
void MakeOperand(MontLimb* a, const MontLimb* n, int limbs, Operand kind, std::mt19937_64& rng) {
  for (int j = 0; j < limbs; ++j) {
    switch (kind) {
      case Operand::Random: a[j] = rng(); break;
      case Operand::AllOnes: a[j] = ~MontLimb{0}; break;
      case Operand::NMinusOne: a[j] = n[j]; break;
      case Operand::Zero:
      case Operand::One: a[j] = 0; break;
    }
  }
  if (kind == Operand::Random) a[limbs - 1] >>= 1;
  if (kind == Operand::AllOnes || kind == Operand::NMinusOne) a[0] -= 1;  // n - 1 or n - 2
  if (kind == Operand::One) a[0] = 1;
}

// x * y * R^-1 mod n, the Montgomery product OpenSSL's way.
BnPtr Expected(const BIGNUM* x, const BIGNUM* y, const BIGNUM* n, int limbs, BN_CTX* ctx) {
  BnPtr r = NewBn(), rInverse = NewBn(), product = NewBn();
  BN_set_bit(r.get(), 64 * limbs);
  BN_mod_inverse(rInverse.get(), r.get(), n, ctx);
  BN_mod_mul(product.get(), x, y, n, ctx);
  BN_mod_mul(product.get(), product.get(), rInverse.get(), n, ctx);
  return product;
}

TEST(Montgomery, ProductsAndSquaresAgreeWithOpenssl) {
  std::mt19937_64 rng(1961);
  BN_CTX* ctx = BN_CTX_new();
  for (int limbs : {1, 2, 3, 8, 9, 16, 17, 31, 32, 33}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(testing::Message() << limbs << " limbs, modulus " << static_cast<int>(c.modulus)
                                      << ", operands " << static_cast<int>(c.a) << " "
                                      << static_cast<int>(c.b));
      MontLimb n[MONT_MAX_LIMBS], a[MONT_MAX_LIMBS], b[MONT_MAX_LIMBS];
      MontLimb r[MONT_MAX_LIMBS], scratch[MONT_MAX_LIMBS + 1];
      MakeModulus(n, limbs, c.modulus, rng);
      MakeOperand(a, n, limbs, c.a, rng);
      MakeOperand(b, n, limbs, c.b, rng);
      MontContext m;
      MontInitSecret(&m, n, limbs);
      BnPtr bnN = BnFromLimbs(n, limbs), bnA = BnFromLimbs(a, limbs), bnB = BnFromLimbs(b, limbs);

      MontMul(r, a, b, m, scratch);
      EXPECT_EQ(0, BN_cmp(BnFromLimbs(r, limbs).get(),
                          Expected(bnA.get(), bnB.get(), bnN.get(), limbs, ctx).get()))
          << "product";
      MontSqr(r, a, m, scratch);
      EXPECT_EQ(0, BN_cmp(BnFromLimbs(r, limbs).get(),
                          Expected(bnA.get(), bnA.get(), bnN.get(), limbs, ctx).get()))
          << "square";
      // In place, as the exponentiations use them.
      MontMul(a, a, b, m, scratch);
      MontSqr(a, a, m, scratch);
      BnPtr once = Expected(bnA.get(), bnB.get(), bnN.get(), limbs, ctx);
      EXPECT_EQ(0, BN_cmp(BnFromLimbs(a, limbs).get(),
                          Expected(once.get(), once.get(), bnN.get(), limbs, ctx).get()))
          << "in place";
    }
  }
  BN_CTX_free(ctx);
}

TEST(Montgomery, SecretExponentiationAgreesWithOpenssl) {
  std::mt19937_64 rng(2027);
  BN_CTX* ctx = BN_CTX_new();
  // Exponents of every window size the exponentiation picks, a zero one among them.
  for (int limbs : {1, 8, 9, 16, 32}) {
    for (int eLimbs : {1, limbs}) {
      for (Modulus kind : {Modulus::Random, Modulus::AllOnes}) {
        SCOPED_TRACE(testing::Message() << limbs << " limbs, exponent " << eLimbs);
        MontLimb n[MONT_MAX_LIMBS], base[MONT_MAX_LIMBS], e[MONT_MAX_LIMBS];
        MontLimb form[MONT_MAX_LIMBS], power[MONT_MAX_LIMBS], plain[MONT_MAX_LIMBS];
        MakeModulus(n, limbs, kind, rng);
        MakeOperand(base, n, limbs, Operand::Random, rng);
        for (int j = 0; j < eLimbs; ++j) e[j] = eLimbs == 1 && limbs == 9 ? 0 : rng();
        MontContext m;
        MontInitSecret(&m, n, limbs);
        MontToForm(form, base, m);
        MontExpSecret(power, form, e, eLimbs, m);
        MontFromForm(plain, power, m);

        BnPtr expected = NewBn();
        BN_mod_exp(expected.get(), BnFromLimbs(base, limbs).get(), BnFromLimbs(e, eLimbs).get(),
                   BnFromLimbs(n, limbs).get(), ctx);
        EXPECT_EQ(0, BN_cmp(BnFromLimbs(plain, limbs).get(), expected.get()));
      }
    }
  }
  BN_CTX_free(ctx);
}

}  // namespace
