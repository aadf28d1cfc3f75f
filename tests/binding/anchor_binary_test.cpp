/*
 * Tests the binary anchor cipher under a fixed test identity. Encryption zero-pads the input to
 * the length AnchoredPlainLength gives, encrypts it under a key derived from the identity, and
 * puts a 20-byte header in front. Decryption returns the padded bytes. The round-trip test
 * rebuilds the expected cipher text on its own through DeriveAnchorKey. The refusal test checks
 * that bad sizes, null input and a missing identity each give -1.
 */
#include "binding/anchor_binary.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "binding/anchor_cipher.h"
#include "binding/rc5_cbc.h"
#include "tests/binding/binding_test_support.h"

namespace {

class AnchorBinary : public ::testing::Test {
 protected:
  // Every test runs with the identity fixed to kTestIdentity, so the cipher's key matches the one
  // DeriveAnchorKey(kTestIdentity) gives the check below.
  ScopedIdentityCollector identity{FixedIdentity(kTestIdentity)};
};

TEST_F(AnchorBinary, RoundTripsWithZeroPaddingAndAFreshHeader) {
  for (int n : {0, 1, 31, 32, 33, 100}) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> in(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) in[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + 1);
    // The output is the padded length plus the 20-byte header; for 4 input bytes that is 32 + 20 =
    // 52, as the second half of the test shows.
    const int length = static_cast<int>(AnchoredPlainLength(n));
    std::vector<uint8_t> out(static_cast<size_t>(length + 20));
    int capacity = static_cast<int>(out.size());
    // The capacity goes in as the buffer's size and comes back as the number of bytes written,
    // which is also the return value.
    ASSERT_EQ(AnchorEncryptBinary(in.data(), n, out.data(), &capacity), length + 20);
    EXPECT_EQ(capacity, length + 20);

    // The cipher text is CBC under the identity's key with the header's first 8 bytes
    // as the IV.
    std::vector<uint8_t> expected(static_cast<size_t>(length));
    std::vector<uint8_t> padded(static_cast<size_t>(length), 0);
    std::copy(in.begin(), in.end(), padded.begin());
    DeriveAnchorKey(kTestIdentity)->Encrypt(out.data(), padded.data(), padded.size(), expected.data());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin() + 20));

    std::vector<uint8_t> back(static_cast<size_t>(length));
    // Decryption does not strip the zero padding, so the result is compared with the padded input
    // rather than the original bytes.
    ASSERT_EQ(AnchorDecryptBinary(out.data(), capacity, back.data()), length);
    EXPECT_EQ(back, padded);
  }
  // Two encryptions of the same bytes differ by their header.
  uint8_t in[4] = {1, 2, 3, 4};
  uint8_t a[52], b[52];
  int ca = 52, cb = 52;
  ASSERT_EQ(AnchorEncryptBinary(in, 4, a, &ca), 52);
  ASSERT_EQ(AnchorEncryptBinary(in, 4, b, &cb), 52);
  // Only the 20 header bytes are compared; they differ between two encryptions of the same input.
  EXPECT_NE(std::vector<uint8_t>(a, a + 20), std::vector<uint8_t>(b, b + 20));
}

TEST_F(AnchorBinary, RefusesWhatCannotBeDone) {
  uint8_t in[8] = {};
  uint8_t out[64] = {};
  int small = 51;  // one short of 32 + 20
  EXPECT_EQ(AnchorEncryptBinary(in, 8, out, &small), -1);
  // A refused encryption leaves the caller's capacity as it was.
  EXPECT_EQ(small, 51);
  int capacity = 64;
  EXPECT_EQ(AnchorEncryptBinary(in, -1, out, &capacity), -1);
  EXPECT_EQ(AnchorEncryptBinary(nullptr, 8, out, &capacity), -1);
  EXPECT_EQ(AnchorEncryptBinary(in, INT_MAX, out, &capacity), -1);
  EXPECT_EQ(AnchorDecryptBinary(in, 19, out), -1);        // shorter than the header
  // 12 bytes after the header is not a whole number of blocks.
  EXPECT_EQ(AnchorDecryptBinary(out, 20 + 12, out), -1);  // not whole blocks
  {
    // Inside this scope no identity can be collected, so both directions fail; the fixture's
    // identity returns when the scope ends.
    ScopedIdentityCollector none(NoIdentity());
    EXPECT_EQ(AnchorEncryptBinary(in, 8, out, &capacity), -1);
    EXPECT_EQ(AnchorDecryptBinary(out, 52, out), -1);
  }
}

}  // namespace
