// Key generation and key export of the CryptoAPI layer: generated pairs checked by
// OpenSSL through their exported blobs, the export-import-export round trip, and the
// refusals.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/rsa.h>

#include <cstring>
#include <vector>

#include "platform/capi/crypt_api.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Le32(const Bytes& blob, size_t at) {
  return blob[at] | blob[at + 1] << 8 | blob[at + 2] << 16 | static_cast<uint32_t>(blob[at + 3]) << 24;
}

// An OpenSSL key of the PRIVATEKEYBLOB's numbers, read here on their own.
RSA* RsaFromPrivateBlob(const Bytes& blob) {
  const size_t bits = Le32(blob, 12), k = bits / 8, h = bits / 16;
  size_t at = 20;
  auto next = [&](size_t length) {
    BIGNUM* bn = BN_lebin2bn(blob.data() + at, static_cast<int>(length), nullptr);
    at += length;
    return bn;
  };
  BIGNUM* n = next(k);
  BIGNUM *p = next(h), *q = next(h), *dp = next(h), *dq = next(h), *qinv = next(h);
  BIGNUM* d = next(k);
  BIGNUM* e = BN_new();
  BN_set_word(e, Le32(blob, 16));
  RSA* rsa = RSA_new();
  RSA_set0_key(rsa, n, e, d);
  RSA_set0_factors(rsa, p, q);
  RSA_set0_crt_params(rsa, dp, dq, qinv);
  return rsa;
}

class CryptGenKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CryptAcquireContextA(&provider_, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
  }
  void TearDown() override {
    SetCapiFailureHookForTesting(nullptr);
    for (HCRYPTKEY key : keys_) EXPECT_TRUE(CryptDestroyKey(key));
    EXPECT_TRUE(CryptReleaseContext(provider_, 0));
  }
  HCRYPTKEY Generate(ALG_ID algorithm, DWORD flags) {
    HCRYPTKEY key = nullptr;
    EXPECT_TRUE(CryptGenKey(provider_, algorithm, flags, &key)) << std::hex << CryptLastError();
    if (key) keys_.push_back(key);
    return key;
  }
  Bytes Export(HCRYPTKEY key, DWORD type) {
    DWORD length = 0;
    EXPECT_TRUE(CryptExportKey(key, nullptr, type, 0, nullptr, &length)) << std::hex << CryptLastError();
    Bytes blob(length);
    EXPECT_TRUE(CryptExportKey(key, nullptr, type, 0, blob.data(), &length)) << std::hex << CryptLastError();
    EXPECT_EQ(length, blob.size());
    return blob;
  }

  HCRYPTPROV provider_ = nullptr;
  std::vector<HCRYPTKEY> keys_;
};

TEST_F(CryptGenKeyTest, GeneratedPairsAreValidKeysOfTheAskedSize) {
  struct Case {
    ALG_ID algorithm;
    DWORD flags;
    uint32_t bits;
  } cases[] = {
      {CALG_RSA_SIGN, 512u << 16 | CRYPT_EXPORTABLE, 512},
      {CALG_RSA_KEYX, 1040u << 16 | CRYPT_EXPORTABLE, 1040},
      {CALG_RSA_SIGN, CRYPT_EXPORTABLE, 1024},  // no size: the default
      {CALG_RSA_SIGN, 2048u << 16 | CRYPT_EXPORTABLE, 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    HCRYPTKEY key = Generate(c.algorithm, c.flags);
    ASSERT_NE(key, nullptr);
    const Bytes blob = Export(key, PRIVATEKEYBLOB);
    const size_t k = c.bits / 8, h = c.bits / 16;
    ASSERT_EQ(blob.size(), 20 + 2 * k + 5 * h);
    EXPECT_EQ(Bytes(blob.begin(), blob.begin() + 4), (Bytes{PRIVATEKEYBLOB, CUR_BLOB_VERSION, 0, 0}));
    EXPECT_EQ(Le32(blob, 4), c.algorithm);
    EXPECT_EQ(Le32(blob, 8), RSA2_MAGIC);
    EXPECT_EQ(Le32(blob, 12), c.bits);
    EXPECT_EQ(Le32(blob, 16), 65537u);

    RSA* rsa = RsaFromPrivateBlob(blob);
    EXPECT_EQ(RSA_bits(rsa), static_cast<int>(c.bits));
    // Checks the primes, n = p*q, e*d = 1 modulo lcm(p-1, q-1) and the CRT values.
    EXPECT_EQ(RSA_check_key(rsa), 1);
    RSA_free(rsa);

    // The public blob is the same header and modulus.
    const Bytes pub = Export(key, PUBLICKEYBLOB);
    ASSERT_EQ(pub.size(), 20 + k);
    EXPECT_EQ(pub[0], PUBLICKEYBLOB);
    EXPECT_EQ(Le32(pub, 8), RSA1_MAGIC);
    EXPECT_EQ(Bytes(pub.begin() + 12, pub.end()), Bytes(blob.begin() + 12, blob.begin() + 20 + k));
  }
}

TEST_F(CryptGenKeyTest, GeneratedKeySignsFromTheContainerAndRoundTripsAsABlob) {
  HCRYPTKEY key = Generate(CALG_RSA_SIGN, 1024u << 16 | CRYPT_EXPORTABLE);
  const Bytes blob = Export(key, PRIVATEKEYBLOB);

  // Exported, imported exportable and exported again: the same bytes.
  HCRYPTKEY imported = nullptr;
  ASSERT_TRUE(CryptImportKey(provider_, blob.data(), static_cast<DWORD>(blob.size()), nullptr,
                             CRYPT_EXPORTABLE, &imported));
  keys_.push_back(imported);
  EXPECT_EQ(Export(imported, PRIVATEKEYBLOB), blob);

  // The import above replaced the container's signature pair with the same key; the
  // signature it makes verifies with the first key's public blob.
  const Bytes pubBlob = Export(key, PUBLICKEYBLOB);
  HCRYPTKEY pub = nullptr;
  ASSERT_TRUE(CryptImportKey(provider_, pubBlob.data(), static_cast<DWORD>(pubBlob.size()), nullptr, 0, &pub));
  keys_.push_back(pub);
  HCRYPTHASH hash = nullptr;
  ASSERT_TRUE(CryptCreateHash(provider_, CALG_MD5, nullptr, 0, &hash));
  const BYTE value[16] = {1, 2, 3};
  ASSERT_TRUE(CryptSetHashParam(hash, HP_HASHVAL, value, 0));
  Bytes signature(128);
  DWORD length = 128;
  ASSERT_TRUE(CryptSignHashA(hash, AT_SIGNATURE, nullptr, 0, signature.data(), &length));
  EXPECT_TRUE(CryptVerifySignatureA(hash, signature.data(), length, pub, nullptr, 0));

  // A second pair differs, and takes the first one's place in the container.
  EXPECT_NE(Export(Generate(CALG_RSA_SIGN, 1024u << 16 | CRYPT_EXPORTABLE), PRIVATEKEYBLOB), blob);
  length = 128;
  ASSERT_TRUE(CryptSignHashA(hash, AT_SIGNATURE, nullptr, 0, signature.data(), &length));
  EXPECT_FALSE(CryptVerifySignatureA(hash, signature.data(), length, pub, nullptr, 0));
  EXPECT_TRUE(CryptDestroyHash(hash));
}

CapiCall g_failing;
bool FailChosenCall(CapiCall call) { return call == g_failing; }

TEST_F(CryptGenKeyTest, GenerationRefusals) {
  struct Case {
    const char* name;
    ALG_ID algorithm;
    DWORD flags;
    DWORD reason;
  } cases[] = {
      {"not an RSA algorithm", CALG_MD5, 1024u << 16, NTE_BAD_ALGID},
      {"key spec instead of an algorithm", AT_SIGNATURE, 1024u << 16, NTE_BAD_ALGID},
      {"unknown option", CALG_RSA_SIGN, 1024u << 16 | CRYPT_EXPORTABLE | 0x2, NTE_BAD_FLAGS},
      {"below 512 bits", CALG_RSA_SIGN, 384u << 16, ERROR_INVALID_PARAMETER},
      {"not a multiple of 16", CALG_RSA_SIGN, 1032u << 16, ERROR_INVALID_PARAMETER},
      {"odd size", CALG_RSA_SIGN, 1025u << 16, ERROR_INVALID_PARAMETER},
      {"above 16384 bits", CALG_RSA_SIGN, 16400u << 16, ERROR_INVALID_PARAMETER},
      {"largest field value", CALG_RSA_SIGN, 0xFFFF0000u, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    HCRYPTKEY key = reinterpret_cast<HCRYPTKEY>(0x10);
    EXPECT_FALSE(CryptGenKey(provider_, c.algorithm, c.flags, &key)) << c.name;
    EXPECT_EQ(CryptLastError(), c.reason) << c.name;
    EXPECT_EQ(key, nullptr) << c.name;
  }
  EXPECT_FALSE(CryptGenKey(provider_, CALG_RSA_SIGN, 512u << 16, nullptr));
  EXPECT_EQ(CryptLastError(), ERROR_INVALID_PARAMETER);
  HCRYPTKEY key = nullptr;
  EXPECT_FALSE(CryptGenKey(nullptr, CALG_RSA_SIGN, 512u << 16, &key));
  EXPECT_EQ(CryptLastError(), NTE_BAD_UID);
  g_failing = CapiCall::GenKey;
  SetCapiFailureHookForTesting(&FailChosenCall);
  EXPECT_FALSE(CryptGenKey(provider_, CALG_RSA_SIGN, 512u << 16, &key));
  EXPECT_EQ(CryptLastError(), NTE_FAIL);
  EXPECT_EQ(key, nullptr);
}

TEST_F(CryptGenKeyTest, ExportRefusals) {
  HCRYPTKEY exportable = Generate(CALG_RSA_KEYX, 512u << 16 | CRYPT_EXPORTABLE);
  HCRYPTKEY locked = Generate(CALG_RSA_SIGN, 512u << 16);
  const Bytes pubBlob = Export(exportable, PUBLICKEYBLOB);
  HCRYPTKEY pub = nullptr;
  ASSERT_TRUE(CryptImportKey(provider_, pubBlob.data(), static_cast<DWORD>(pubBlob.size()), nullptr,
                             CRYPT_EXPORTABLE, &pub));
  keys_.push_back(pub);
  HCRYPTKEY destroyed = nullptr;
  ASSERT_TRUE(CryptImportKey(provider_, pubBlob.data(), static_cast<DWORD>(pubBlob.size()), nullptr, 0, &destroyed));
  ASSERT_TRUE(CryptDestroyKey(destroyed));

  constexpr DWORD kPrivateLength = 20 + 64 + 5 * 32 + 64;
  struct Case {
    const char* name;
    HCRYPTKEY key;
    HCRYPTKEY wrappingKey;
    DWORD blobType;
    DWORD flags;
    DWORD capacity;
    bool hook;
    DWORD reason;
  } cases[] = {
      {"not exportable", locked, nullptr, PRIVATEKEYBLOB, 0, kPrivateLength, false, NTE_BAD_KEY_STATE},
      {"public key as a private blob", pub, nullptr, PRIVATEKEYBLOB, 0, kPrivateLength, false, NTE_BAD_KEY},
      {"buffer one byte short", exportable, nullptr, PRIVATEKEYBLOB, 0, kPrivateLength - 1, false, ERROR_MORE_DATA},
      {"empty buffer", exportable, nullptr, PRIVATEKEYBLOB, 0, 0, false, ERROR_MORE_DATA},
      {"public blob one byte short", exportable, nullptr, PUBLICKEYBLOB, 0, 20 + 63, false, ERROR_MORE_DATA},
      {"simple blob", exportable, nullptr, 0x1, 0, kPrivateLength, false, NTE_BAD_TYPE},
      {"wrapped", exportable, pub, PRIVATEKEYBLOB, 0, kPrivateLength, false, NTE_BAD_KEY},
      {"options", exportable, nullptr, PRIVATEKEYBLOB, 0x40, kPrivateLength, false, NTE_BAD_FLAGS},
      {"destroyed key", destroyed, nullptr, PUBLICKEYBLOB, 0, kPrivateLength, false, NTE_BAD_KEY},
      {"null key", nullptr, nullptr, PUBLICKEYBLOB, 0, kPrivateLength, false, NTE_BAD_KEY},
      {"failure hook", exportable, nullptr, PRIVATEKEYBLOB, 0, kPrivateLength, true, NTE_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_failing = CapiCall::ExportKey;
    SetCapiFailureHookForTesting(c.hook ? &FailChosenCall : nullptr);
    Bytes buffer(kPrivateLength, 0xEE);
    DWORD length = c.capacity;
    EXPECT_FALSE(CryptExportKey(c.key, c.wrappingKey, c.blobType, c.flags, buffer.data(), &length));
    EXPECT_EQ(CryptLastError(), c.reason);
    EXPECT_EQ(buffer, Bytes(kPrivateLength, 0xEE));  // nothing written
    if (c.reason == ERROR_MORE_DATA) {
      EXPECT_EQ(length, c.blobType == PRIVATEKEYBLOB ? kPrivateLength : 20 + 64);
    }
  }
  SetCapiFailureHookForTesting(nullptr);
  BYTE byte = 0;
  EXPECT_FALSE(CryptExportKey(exportable, nullptr, PRIVATEKEYBLOB, 0, &byte, nullptr));
  EXPECT_EQ(CryptLastError(), ERROR_INVALID_PARAMETER);
  // The locked key's public half still leaves.
  EXPECT_EQ(Export(locked, PUBLICKEYBLOB).size(), 20u + 64);
}

}  // namespace
