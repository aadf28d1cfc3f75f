#include <gtest/gtest.h>

#include <string>

#include "signature/rsa/prime_search.h"
#include "tests/signature/rsa/openssl_oracle.h"

namespace {

// Carmichael numbers of Chernick's form (6k+1)(12k+1)(18k+1), made by
// chernick_numbers.py beside this file: composites that pass Fermat's test to base 2.
const char* const kCarmichaelNumbers[] = {
    // k = 0x8000000000001381, 200 bits
    "a200000000004a0e2f0000000b48cc5b36000092baaaa640c1",
    // k = 0x40000000000000000065f, 257 bits
    "14400000000000000060c45c0000000000009a23384f000000000051d72c8ead9",
    // k = 0x80000000000000000000002d3f, 320 bits
    "a200000000000000000000abcb9700000000000000003cba44491e0000000000000727ceaf615759",
    // k = 0x40000000000000000000000000000e8d2, 401 bits
    "14400000000000000000000000000dcff6ec000000000000000000000323f371a4a50000000000000000003cee0936e449b39",
    // k = 0x800000000000000000000000000000000000047a9d, 512 bits
    "a2000000000000000000000000000000000011018c7f0000000000000000000000000000009856bd3e354600000000000000000000000001c6e12fe9c10c6451",
};

void FromHex(NumDigit* a, const char* hex) {
  BIGNUM* bn = nullptr;
  BN_hex2bn(&bn, hex);
  DigitsFromBn(a, MAX_DIGITS, bn);
  BN_free(bn);
}

TEST(PrimeTests, FermatPseudoprimesAreRefused) {
  for (const char* hex : kCarmichaelNumbers) {
    SCOPED_TRACE(hex);
    Num n;
    FromHex(n, hex);
    const int digits = NumDigits(n, MAX_DIGITS);
    ASSERT_TRUE(PassesFermatBase2(n, digits)) << "not a base-2 pseudoprime";
    EXPECT_FALSE(HasSmallFactor(n, digits));
    EXPECT_FALSE(IsProbablePrime(n, digits));

    // The search over a range holding nothing else finds no prime in it.
    RandomPool pool = SeededPool(Bytes(16, 0x42));
    Num found, step;
    NumAssignDigit(step, 2, digits);
    EXPECT_EQ(FindPrimeInRange(found, n, n, step, digits, &pool), RSA_BAD_DATA);
  }
}

TEST(PrimeTests, SmallOddNumbersAreJudgedRight) {
  // Every odd number up to 5000, among them base-2 pseudoprimes without a factor 3, 5,
  // 7 or 11 (1387, 2047, 2701, 4033 and more) that Fermat's test alone lets through.
  for (NumDigit n = 3; n < 5000; n += 2) {
    bool prime = true;
    for (NumDigit f = 3; f * f <= n; f += 2) prime = prime && n % f != 0;
    Num a;
    NumAssignDigit(a, n, 2);
    EXPECT_EQ(IsProbablePrime(a, 2), prime) << n;
  }
}

TEST(PrimeTests, PrimesOfEverySizeAreAccepted) {
  BN_CTX* ctx = BN_CTX_new();
  for (int bits : {64, 254, 255, 511, 512, 513, 1023, 1024}) {
    BnPtr p = NewBn();
    ASSERT_EQ(BN_generate_prime_ex2(p.get(), bits, 0, nullptr, nullptr, nullptr, ctx), 1);
    Num a;
    const int digits = (bits + 31) / 32;
    DigitsFromBn(a, digits, p.get());
    EXPECT_TRUE(IsProbablePrime(a, digits)) << bits;
    // The same prime times a second one is refused at that size, too.
    BnPtr q = NewBn(), product = NewBn();
    ASSERT_EQ(BN_generate_prime_ex2(q.get(), 32, 0, nullptr, nullptr, nullptr, ctx), 1);
    BN_mul(product.get(), p.get(), q.get(), ctx);
    Num c;
    DigitsFromBn(c, digits + 1, product.get());
    EXPECT_FALSE(IsProbablePrime(c, digits + 1)) << bits;
  }
  BN_CTX_free(ctx);
}

}  // namespace
