#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <random>
#include <vector>

#include "signature/rsa/number.h"
#include "tests/signature/rsa/openssl_oracle.h"

namespace {

using Digits = std::vector<NumDigit>;

// Random numbers with the shapes that break digit arithmetic: all-ones digits, zero
// digits, short numbers in long arrays.
class NumberSource {
 public:
  explicit NumberSource(uint64_t seed) : rng_(seed) {}

  int Count(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

  Digits Make(int digits, int significant) {
    Digits a(static_cast<size_t>(digits), 0);
    int shape = Count(0, 5);
    for (int i = 0; i < significant; ++i) {
      NumDigit d = static_cast<NumDigit>(rng_());
      if (shape == 0) d = MAX_DIGIT;
      if (shape == 1 && Count(0, 2) == 0) d = 0;
      if (shape == 2 && Count(0, 2) == 0) d = MAX_DIGIT;
      a[static_cast<size_t>(i)] = d;
    }
    if (significant > 0 && a[static_cast<size_t>(significant - 1)] == 0)
      a[static_cast<size_t>(significant - 1)] = 1;
    return a;
  }
  Digits Make(int digits) { return Make(digits, Count(1, digits)); }

 private:
  std::mt19937_64 rng_;
};

BnPtr Bn(const Digits& a) { return BnFromDigits(a.data(), static_cast<int>(a.size())); }

// The oracle's value truncated to `digits` digits.
Digits Low(const BIGNUM* bn, int digits) {
  BnPtr t(BN_dup(bn));
  BN_mask_bits(t.get(), 32 * digits);
  Digits a(static_cast<size_t>(digits));
  DigitsFromBn(a.data(), digits, t.get());
  return a;
}

constexpr int kCases = 300;

class NumberVsOpenssl : public ::testing::Test {
 protected:
  void TearDown() override { BN_CTX_free(ctx_); }
  BN_CTX* ctx_ = BN_CTX_new();
  NumberSource source_{20240611};
};

TEST_F(NumberVsOpenssl, AddSubMulAndShifts) {
  for (int i = 0; i < kCases; ++i) {
    int n = source_.Count(1, MAX_DIGITS);
    Digits b = source_.Make(n), c = source_.Make(n), a(n), wide(2 * n);
    BnPtr bb = Bn(b), bc = Bn(c), t = NewBn();

    NumDigit carry = NumAdd(a.data(), b.data(), c.data(), n);
    BN_add(t.get(), bb.get(), bc.get());
    EXPECT_EQ(a, Low(t.get(), n));
    EXPECT_EQ(carry, BN_num_bits(t.get()) > 32 * n ? 1u : 0u);

    NumDigit borrow = NumSub(a.data(), b.data(), c.data(), n);
    EXPECT_EQ(borrow, BN_cmp(bb.get(), bc.get()) < 0 ? 1u : 0u);
    if (!borrow) {
      BN_sub(t.get(), bb.get(), bc.get());
      EXPECT_EQ(a, Low(t.get(), n));
    }

    NumMul(wide.data(), b.data(), c.data(), n);
    BN_mul(t.get(), bb.get(), bc.get(), ctx_);
    EXPECT_EQ(wide, Low(t.get(), 2 * n));

    unsigned s = static_cast<unsigned>(source_.Count(0, 31));
    NumDigit out = NumShiftLeft(a.data(), b.data(), s, n);
    BN_lshift(t.get(), bb.get(), static_cast<int>(s));
    EXPECT_EQ(a, Low(t.get(), n));
    BN_rshift(t.get(), t.get(), 32 * n);
    EXPECT_EQ(out, BN_get_word(t.get()));
    NumShiftRight(a.data(), b.data(), s, n);
    BN_rshift(t.get(), bb.get(), static_cast<int>(s));
    EXPECT_EQ(a, Low(t.get(), n));

    EXPECT_EQ(NumCompare(b.data(), c.data(), n), BN_cmp(bb.get(), bc.get()));
    EXPECT_EQ(NumBits(b.data(), n), BN_num_bits(bb.get()));
    if (HasFailure()) return;
  }
}

TEST_F(NumberVsOpenssl, DivModAndModMul) {
  for (int i = 0; i < kCases; ++i) {
    int dn = source_.Count(1, MAX_DIGITS);
    int cn = source_.Count(1, MAX_WIDE_DIGITS);
    Digits c = source_.Make(cn), d = source_.Make(dn), q(cn), r(dn);
    BnPtr bc = Bn(c), bd = Bn(d), bq = NewBn(), br = NewBn();
    NumDivMod(q.data(), r.data(), c.data(), cn, d.data(), dn);
    BN_div(bq.get(), br.get(), bc.get(), bd.get(), ctx_);
    EXPECT_EQ(q, Low(bq.get(), cn)) << "case " << i;
    EXPECT_EQ(r, Low(br.get(), dn)) << "case " << i;

    Digits x = source_.Make(dn), y = source_.Make(dn), m(dn);
    NumModMul(m.data(), x.data(), y.data(), d.data(), dn);
    BN_mod_mul(br.get(), Bn(x).get(), Bn(y).get(), bd.get(), ctx_);
    EXPECT_EQ(m, Low(br.get(), dn));
    if (HasFailure()) return;
  }
}

TEST_F(NumberVsOpenssl, ModExpOddModuli) {
  for (int i = 0; i < kCases; ++i) {
    int dn = source_.Count(1, MAX_DIGITS);
    Digits d = source_.Make(dn);
    d[0] |= 1;
    Digits b = source_.Make(dn), e = source_.Make(source_.Count(1, MAX_DIGITS)), a(dn);
    BnPtr bb = Bn(b), bd = Bn(d), t = NewBn();
    BN_mod(bb.get(), bb.get(), bd.get(), ctx_);
    DigitsFromBn(b.data(), dn, bb.get());
    NumModExp(a.data(), b.data(), e.data(), static_cast<int>(e.size()), d.data(), dn);
    BN_mod_exp(t.get(), bb.get(), Bn(e).get(), bd.get(), ctx_);
    EXPECT_EQ(a, Low(t.get(), dn)) << "case " << i;
    if (HasFailure()) return;
  }
}

TEST_F(NumberVsOpenssl, ModExpEvenModuli) {
  // Even moduli take the plain method; kept small, it is slow by design.
  for (int i = 0; i < kCases / 3; ++i) {
    int dn = source_.Count(1, 12);
    Digits d = source_.Make(dn);
    d[0] &= ~1u;
    if (NumIsZero(d.data(), dn)) d[0] = 2;
    Digits b = source_.Make(dn), e = source_.Make(source_.Count(1, 4)), a(dn);
    BnPtr bb = Bn(b), bd = Bn(d), t = NewBn();
    BN_mod(bb.get(), bb.get(), bd.get(), ctx_);
    DigitsFromBn(b.data(), dn, bb.get());
    NumModExp(a.data(), b.data(), e.data(), static_cast<int>(e.size()), d.data(), dn);
    BN_mod_exp(t.get(), bb.get(), Bn(e).get(), bd.get(), ctx_);
    EXPECT_EQ(a, Low(t.get(), dn)) << "case " << i;
    if (HasFailure()) return;
  }
}

TEST_F(NumberVsOpenssl, ModInvAndGcd) {
  int inverses = 0;
  for (int i = 0; i < kCases; ++i) {
    int n = source_.Count(1, MAX_DIGITS);
    Digits b = source_.Make(n), c = source_.Make(n), a(n);
    BnPtr bb = Bn(b), bc = Bn(c), t = NewBn();
    NumGcd(a.data(), b.data(), c.data(), n);
    BN_gcd(t.get(), bb.get(), bc.get(), ctx_);
    EXPECT_EQ(a, Low(t.get(), n));
    if (!BN_is_one(t.get()) || BN_is_one(bc.get())) continue;
    ++inverses;
    BN_mod(bb.get(), bb.get(), bc.get(), ctx_);
    DigitsFromBn(b.data(), n, bb.get());
    NumModInv(a.data(), b.data(), c.data(), n);
    BnPtr inverse(BN_mod_inverse(nullptr, bb.get(), bc.get(), ctx_));
    EXPECT_EQ(a, Low(inverse.get(), n)) << "case " << i;
    if (HasFailure()) return;
  }
  EXPECT_GT(inverses, kCases / 4);
}

TEST_F(NumberVsOpenssl, EncodeDecode) {
  for (int i = 0; i < kCases; ++i) {
    int n = source_.Count(1, MAX_DIGITS);
    Digits a = source_.Make(n), back(n);
    BnPtr ba = Bn(a);
    int length = source_.Count(1, 4 * MAX_DIGITS + 4);
    std::vector<uint8_t> ours(length), theirs(length);
    NumEncode(ours.data(), length, a.data(), n);
    BnPtr low(BN_dup(ba.get()));
    BN_mask_bits(low.get(), 8 * length);
    BN_bn2binpad(low.get(), theirs.data(), length);
    EXPECT_EQ(ours, theirs);
    NumDecode(back.data(), n, theirs.data(), length);
    EXPECT_EQ(back, Low(low.get(), n));
    if (HasFailure()) return;
  }
}

TEST(NumberEdges, DivisionAtTheLimits) {
  struct Case {
    const char* name;
    Digits c;
    Digits d;
  };
  Digits wide(MAX_WIDE_DIGITS, MAX_DIGIT), full(MAX_DIGITS, MAX_DIGIT);
  Digits topOnes(MAX_DIGITS, 0x12345678);
  topOnes.back() = MAX_DIGIT;
  Digits justBelow(MAX_DIGITS, 0);
  justBelow.back() = 0x80000000;
  const Case cases[] = {
      {"one-digit by one-digit", {7}, {3}},
      {"one digit by itself", {MAX_DIGIT}, {MAX_DIGIT}},
      {"widest dividend by one digit", wide, {0xFFFFFFFF}},
      {"widest by 65 digits of ones", wide, full},
      {"top divisor digit all ones", wide, topOnes},
      {"divisor with only its top bit", wide, justBelow},
      {"dividend shorter than divisor", {5, 6}, full},
      {"equal numbers", full, full},
  };
  BN_CTX* ctx = BN_CTX_new();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    int cn = static_cast<int>(k.c.size()), dn = static_cast<int>(k.d.size());
    Digits q(cn), r(dn);
    NumDivMod(q.data(), r.data(), k.c.data(), cn, k.d.data(), dn);
    BnPtr bq = NewBn(), br = NewBn();
    BN_div(bq.get(), br.get(), Bn(k.c).get(), Bn(k.d).get(), ctx);
    EXPECT_EQ(q, Low(bq.get(), cn));
    EXPECT_EQ(r, Low(br.get(), dn));
  }
  BN_CTX_free(ctx);
}

TEST(NumberEdges, ZeroDivisorLeavesResultsUntouched) {
  Digits c{1, 2, 3}, d{0, 0}, q{9, 9, 9}, r{8, 8};
  NumDivMod(q.data(), r.data(), c.data(), 3, d.data(), 2);
  EXPECT_EQ(q, (Digits{9, 9, 9}));
  EXPECT_EQ(r, (Digits{8, 8}));
}

TEST(NumberEdges, EncodingKeepsTheLowBytes) {
  // Three digits into four bytes: only the lowest digit survives.
  Digits a{0x01020304, 0x05060708, 0x090A0B0C};
  uint8_t out[4];
  NumEncode(out, 4, a.data(), 3);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  // Bytes beyond the digits are ignored on decoding; missing ones read as zero.
  const uint8_t bytes[] = {0xCC, 0xDD, 0xEE, 0xFF, 0xAA, 0xBB, 0x11, 0x22, 0x33, 0x44, 0x55};
  Digits two(2);
  NumDecode(two.data(), 2, bytes, sizeof(bytes));
  EXPECT_EQ(two, (Digits{0x22334455, 0xFFAABB11}));
  Digits one(1);
  NumDecode(one.data(), 1, bytes, sizeof(bytes));
  EXPECT_EQ(one, (Digits{0x22334455}));
  Digits three(3, 7);
  NumDecode(three.data(), 3, bytes + 9, 2);
  EXPECT_EQ(three, (Digits{0x4455, 0, 0}));
}

TEST(NumberEdges, SmallHelpers) {
  Digits a(3, 7);
  NumAssignPow2(a.data(), 95, 3);
  EXPECT_EQ(a, (Digits{0, 0, 0x80000000}));
  NumAssignPow2(a.data(), 96, 3);
  EXPECT_EQ(a, (Digits{0, 0, 0}));

  Digits b{0xFFFFFFFF, 1};
  EXPECT_EQ(NumShiftLeft(a.data(), b.data(), 32, 2), 0u);
  EXPECT_EQ(a, (Digits{0, 0, 0}));  // untouched
  EXPECT_EQ(NumDigits(b.data(), 2), 2);
  EXPECT_EQ(NumBits(b.data(), 2), 33);
  EXPECT_TRUE(NumIsZero(a.data(), 3));

  NumDigit product[2];
  DigitMul(product, MAX_DIGIT, MAX_DIGIT);
  EXPECT_EQ(product[1], 0xFFFFFFFEu);
  EXPECT_EQ(product[0], 1u);
  NumDigit quotient = 0;
  const NumDigit pair[2] = {0, 0x7FFFFFFF};
  DigitDiv(&quotient, pair, 0x80000000);
  EXPECT_EQ(quotient, 0xFFFFFFFEu);

  Digits d{MAX_DIGIT, MAX_DIGIT}, sum(2), back(2);
  EXPECT_EQ(NumAddDigitMul(sum.data(), d.data(), MAX_DIGIT, d.data(), 2), 0xFFFFFFFFu);
  EXPECT_EQ(NumSubDigitMul(back.data(), sum.data(), MAX_DIGIT, d.data(), 2), 0xFFFFFFFFu);
  EXPECT_EQ(back, d);
}

TEST(NumberEdges, ModExpCornerExponentsAndModuli) {
  Digits b{5, 0}, zero{0, 0}, d{7, 0}, one{1, 0}, a(2, 9);
  NumModExp(a.data(), b.data(), zero.data(), 2, d.data(), 2);
  EXPECT_EQ(a, (Digits{1, 0}));
  NumModExp(a.data(), b.data(), b.data(), 2, one.data(), 2);
  EXPECT_EQ(a, (Digits{0, 0}));
  NumModExp(a.data(), b.data(), b.data(), 2, zero.data(), 2);
  EXPECT_EQ(a, (Digits{0, 0}));
}

}  // namespace
