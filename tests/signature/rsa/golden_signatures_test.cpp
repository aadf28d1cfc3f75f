// Signatures and raw private operations on keys from fixed pool seeds, each checked
// against OpenSSL's private operation on the same key, input and padding. The SHA-256 of
// each result, recorded from the core before its private operation became constant time
// and blinded, stays as a regression guard: it also holds key generation to its primes.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <string>

#include "signature/rsa/rsa_core.h"
#include "tests/signature/rsa/openssl_oracle.h"

namespace {

struct GoldenCase {
  uint32_t bits;
  uint32_t use65537;
  uint8_t seed;
  int inputLength;    // bytes signed (block type 1); 0: a raw private operation
  uint8_t fill;       // input bytes; for a raw operation the k-byte input is n - fill
  const char* sha256; // of the k-byte result
};

const GoldenCase kCases[] = {
    {508, 1, 1, 20, 0x5A,
     "f51428e5bb7fe4a4e0ef4cc905d2d8fad795a478bde0ef073b04f63946b933cf"},
    {508, 0, 2, 53, 0xA5,
     "8d440ba7b9fb01592810a0f1ab35faf74c27140c45c64baca6a944fa00e8ec5a"},
    {1024, 1, 3, 35, 0x11,
     "49e674fbf9444fc67d77c9411e500f9f80ef160757b2ee49e1a96f282795a2f4"},
    {1024, 1, 3, 117, 0xFF,
     "f1c2932868f19385f23ccb4f6fbb0b831f2f8b5b83f14c5fa6abc64b510458af"},
    {1024, 1, 3, 1, 0x00,
     "dc752392912672c94b87263264d63547bdfab14679b828606ac1c3191efc4785"},
    {1024, 1, 3, 0, 1,
     "7007bb962eb8bf0cfcc27cf3b86f3a9b6c136bd2f22236fb0abff3036e0dcda2"},
    {1025, 1, 4, 51, 0x3C,
     "9bfe5e8ccdc1868b1d77f94b0b4791f224b39eedf4cc91b995c822fa80277422"},
    {1031, 0, 5, 0, 2,
     "ff2a17bd3c882d844a318b65270a9ef4320e9652e76e4bdf77cb0e4b33feee55"},
    {2047, 1, 6, 35, 0xC3,
     "e566e925305377ff469fc9bec899b621f3a554f446c4833e9bb1bbff51f521a0"},
    {2048, 1, 7, 51, 0x42,
     "6964c8320c820148fc037bbb545c6b29e136b2c49a5b78beb2b5f3be3038c977"},
    {2048, 1, 7, 245, 0x99,
     "66b7571211d51bb05021dbba780b992409e817cad0715040ca511213080f97e3"},
    {2048, 1, 7, 0, 1,
     "f73da6514e2e4d8989a657213294f4bcdef2e56e416df6349da6eac1886a9626"},
    {2048, 0, 8, 0, 7,
     "69063e5100c25b21eb046d7e348be5e31c3ce3ddba7838b103848fde42bab478"},
};

std::string Sha256Hex(const uint8_t* data, size_t length) {
  uint8_t digest[32];
  unsigned int size = 0;
  EVP_Digest(data, length, digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  char two[3];
  for (uint8_t b : digest) {
    std::snprintf(two, sizeof(two), "%02x", b);
    hex += two;
  }
  return hex;
}

Bytes Seed(uint8_t first) {
  Bytes seed(16);
  for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<uint8_t>(first * 29 + 3 * i);
  return seed;
}

TEST(GoldenSignatures, OpensslAgreesAndTheRecordedBytesStay) {
  for (const GoldenCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, seed " << int(c.seed) << ", input "
                                    << c.inputLength);
    RandomPool pool = SeededPool(Seed(c.seed));
    RsaPublicKeyRecord pub;
    RsaPrivateKeyRecord priv;
    RsaKeyRequest request{c.bits, c.use65537};
    ASSERT_EQ(RsaGenerateKeys(&pub, &priv, &request, &pool), RSA_OK);
    const int k = RsaModulusBytes(c.bits);
    uint8_t out[RSA_MAX_LEN];
    int outLen = 0;
    Bytes in;
    if (c.inputLength > 0) {
      in.assign(static_cast<size_t>(c.inputLength), c.fill);
      ASSERT_EQ(RsaPadSign(out, &outLen, in.data(), c.inputLength, &priv), RSA_OK);
    } else {
      // n - fill: the top of the input range, where a missed final reduction shows.
      in.assign(priv.modulus + RSA_MAX_LEN - k, priv.modulus + RSA_MAX_LEN);
      int borrow = c.fill;
      for (int i = k - 1; i >= 0 && borrow; --i) {
        int v = in[static_cast<size_t>(i)] - borrow;
        borrow = v < 0;
        in[static_cast<size_t>(i)] = static_cast<uint8_t>(v + (borrow ? 256 : 0));
      }
      ASSERT_EQ(RsaPrivateOp(out, &outLen, in.data(), k, &priv), RSA_OK);
    }
    ASSERT_EQ(outLen, k);
    RsaPtr oracle = OpensslKeyFromRecord(priv);
    EXPECT_EQ(Bytes(out, out + k),
              OpensslPrivateEncrypt(oracle.get(), in, c.inputLength > 0 ? RSA_PKCS1_PADDING : RSA_NO_PADDING));
    EXPECT_EQ(Sha256Hex(out, static_cast<size_t>(k)), c.sha256);
  }
}

}  // namespace
