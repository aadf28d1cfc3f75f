// Key blobs, MD5 hashes, signatures and PKCS#1 encryption of the CryptoAPI layer,
// checked against OpenSSL with the byte orders Windows uses.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/capi/crypt_api.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Le(const BIGNUM* bn, int length) {
  Bytes out(static_cast<size_t>(length));
  EXPECT_EQ(BN_bn2lebinpad(bn, out.data(), length), length);
  return out;
}

void Put32(Bytes& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// An OpenSSL key of 1024 bits and its two blobs, built here independently of the layer.
struct Fixture {
  RSA* rsa = nullptr;
  Bytes privateBlob, publicBlob;
  Fixture() {
    EVP_PKEY* key = EVP_RSA_gen(1024);
    rsa = EVP_PKEY_get1_RSA(key);
    EVP_PKEY_free(key);
    const BIGNUM *n, *e, *d, *p, *q, *dp, *dq, *qinv;
    RSA_get0_key(rsa, &n, &e, &d);
    RSA_get0_factors(rsa, &p, &q);
    RSA_get0_crt_params(rsa, &dp, &dq, &qinv);
    for (bool secret : {false, true}) {
      Bytes blob = {static_cast<uint8_t>(secret ? PRIVATEKEYBLOB : PUBLICKEYBLOB), CUR_BLOB_VERSION, 0, 0};
      Put32(blob, CALG_RSA_KEYX);
      Put32(blob, secret ? RSA2_MAGIC : RSA1_MAGIC);
      Put32(blob, 1024);
      Put32(blob, static_cast<uint32_t>(BN_get_word(e)));
      for (const Bytes& part : {Le(n, 128)}) blob.insert(blob.end(), part.begin(), part.end());
      if (secret)
        for (const Bytes& part : {Le(p, 64), Le(q, 64), Le(dp, 64), Le(dq, 64), Le(qinv, 64), Le(d, 128)})
          blob.insert(blob.end(), part.begin(), part.end());
      (secret ? privateBlob : publicBlob) = blob;
    }
  }
  ~Fixture() { RSA_free(rsa); }
};

const Fixture& Key() {
  static Fixture fixture;
  return fixture;
}

class CryptKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CryptAcquireContextA(&provider_, "keys-test", nullptr, PROV_RSA_FULL, CRYPT_NEWKEYSET));
  }
  void TearDown() override {
    for (HCRYPTKEY key : keys_) EXPECT_TRUE(CryptDestroyKey(key));
    EXPECT_TRUE(CryptReleaseContext(provider_, 0));
    HCRYPTPROV none = nullptr;
    EXPECT_TRUE(CryptAcquireContextA(&none, "keys-test", nullptr, PROV_RSA_FULL, CRYPT_DELETEKEYSET));
  }
  HCRYPTKEY Import(const Bytes& blob) {
    HCRYPTKEY key = nullptr;
    EXPECT_TRUE(CryptImportKey(provider_, blob.data(), static_cast<DWORD>(blob.size()), nullptr, 0, &key))
        << std::hex << CryptLastError();
    if (key) keys_.push_back(key);
    return key;
  }
  HCRYPTHASH Md5Hash(const Bytes& value) {
    HCRYPTHASH hash = nullptr;
    EXPECT_TRUE(CryptCreateHash(provider_, CALG_MD5, nullptr, 0, &hash));
    EXPECT_TRUE(CryptSetHashParam(hash, HP_HASHVAL, value.data(), 0));
    return hash;
  }

  HCRYPTPROV provider_ = nullptr;
  std::vector<HCRYPTKEY> keys_;
};

TEST_F(CryptKeysTest, SignatureIsOpensslsPkcs1SignatureLittleEndian) {
  HCRYPTKEY pub = Import(Key().publicBlob);
  Import(Key().privateBlob);
  const Bytes value = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04, 0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
  HCRYPTHASH hash = Md5Hash(value);

  DWORD length = 0;
  ASSERT_TRUE(CryptSignHashA(hash, AT_KEYEXCHANGE, nullptr, 0, nullptr, &length));
  EXPECT_EQ(length, 128u);
  Bytes signature(127);
  length = 127;
  EXPECT_FALSE(CryptSignHashA(hash, AT_KEYEXCHANGE, nullptr, 0, signature.data(), &length));
  EXPECT_EQ(CryptLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(length, 128u);
  EXPECT_FALSE(CryptSignHashA(hash, AT_SIGNATURE, nullptr, 0, signature.data(), &length));
  EXPECT_EQ(CryptLastError(), NTE_NO_KEY);
  signature.assign(128, 0);
  ASSERT_TRUE(CryptSignHashA(hash, AT_KEYEXCHANGE, nullptr, 0, signature.data(), &length));

  Bytes digestInfo = {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
  digestInfo.insert(digestInfo.end(), value.begin(), value.end());
  Bytes expected(128);
  ASSERT_EQ(RSA_private_encrypt(34, digestInfo.data(), expected.data(), Key().rsa, RSA_PKCS1_PADDING), 128);
  EXPECT_EQ(signature, Bytes(expected.rbegin(), expected.rend()));

  EXPECT_TRUE(CryptVerifySignatureA(hash, signature.data(), 128, pub, nullptr, 0));
  // The signature's length is the modulus length exactly.
  EXPECT_FALSE(CryptVerifySignatureA(hash, signature.data(), 127, pub, nullptr, 0));
  EXPECT_EQ(CryptLastError(), NTE_BAD_SIGNATURE);
  signature[5] ^= 1;
  EXPECT_FALSE(CryptVerifySignatureA(hash, signature.data(), 128, pub, nullptr, 0));
  EXPECT_EQ(CryptLastError(), NTE_BAD_SIGNATURE);
  EXPECT_TRUE(CryptDestroyHash(hash));
  EXPECT_FALSE(CryptDestroyHash(hash));
}

TEST_F(CryptKeysTest, EncryptionRoundTripsThroughOpenssl) {
  HCRYPTKEY pub = Import(Key().publicBlob);
  HCRYPTKEY priv = Import(Key().privateBlob);
  const Bytes plain = {'k', 'e', 'y', 0, 1, 2};

  Bytes data(128, 0);
  std::copy(plain.begin(), plain.end(), data.begin());
  DWORD length = static_cast<DWORD>(plain.size());
  EXPECT_FALSE(CryptEncrypt(pub, nullptr, 1, 0, data.data(), &length, 127));
  EXPECT_EQ(CryptLastError(), ERROR_MORE_DATA);
  length = 118;
  EXPECT_FALSE(CryptEncrypt(pub, nullptr, 1, 0, data.data(), &length, 128));
  EXPECT_EQ(CryptLastError(), NTE_BAD_LEN);
  length = static_cast<DWORD>(plain.size());
  ASSERT_TRUE(CryptEncrypt(pub, nullptr, 1, 0, data.data(), &length, 128));
  EXPECT_EQ(length, 128u);
  Bytes bigEndian(data.rbegin(), data.rend()), opened(128);
  ASSERT_EQ(RSA_private_decrypt(128, bigEndian.data(), opened.data(), Key().rsa, RSA_PKCS1_PADDING), 6);
  EXPECT_EQ(Bytes(opened.begin(), opened.begin() + 6), plain);

  // OpenSSL's ciphertext, little-endian, opens with CryptDecrypt.
  Bytes cipher(128);
  ASSERT_EQ(RSA_public_encrypt(6, plain.data(), cipher.data(), Key().rsa, RSA_PKCS1_PADDING), 128);
  Bytes buffer(cipher.rbegin(), cipher.rend());
  length = 127;
  EXPECT_FALSE(CryptDecrypt(priv, nullptr, 1, 0, buffer.data(), &length));
  EXPECT_EQ(CryptLastError(), NTE_BAD_DATA);
  length = 128;
  EXPECT_FALSE(CryptDecrypt(pub, nullptr, 1, 0, buffer.data(), &length));
  EXPECT_EQ(CryptLastError(), NTE_NO_KEY);
  ASSERT_TRUE(CryptDecrypt(priv, nullptr, 1, 0, buffer.data(), &length));
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), plain);
  buffer.assign(cipher.rbegin(), cipher.rend());
  buffer[0] ^= 1;
  length = 128;
  EXPECT_FALSE(CryptDecrypt(priv, nullptr, 1, 0, buffer.data(), &length));
  EXPECT_EQ(CryptLastError(), NTE_BAD_DATA);
}

TEST_F(CryptKeysTest, MalformedBlobsAreRefused) {
  constexpr int kZero = -1;  // the byte is set to zero instead
  struct Case {
    const char* name;
    bool secret;
    size_t at;  // byte to change
    int mask;   // XORed into it
    size_t cut; // bytes dropped from the end
    DWORD reason;
  } cases[] = {
      {"blob type", true, 0, 0x07, 0, NTE_BAD_TYPE},
      {"version", true, 1, 0x01, 0, NTE_BAD_VER},
      {"algorithm", true, 5, 0xC2, 0, NTE_BAD_ALGID},
      {"magic of a public key in a private blob", true, 11, 0x03, 0, NTE_BAD_DATA},
      {"bit length not a whole byte", false, 12, 0x04, 0, NTE_BAD_LEN},
      {"even public exponent", false, 16, 0x01, 0, NTE_BAD_DATA},
      {"short private blob", true, 0, 0, 1, NTE_BAD_DATA},
      {"short public blob", false, 0, 0, 1, NTE_BAD_DATA},
      {"modulus with a zero top byte", false, 20 + 127, kZero, 0, NTE_BAD_DATA},
      {"primes that do not make the modulus", true, 20 + 128, 0x02, 0, NTE_BAD_DATA},
  };
  for (const Case& c : cases) {
    Bytes blob = c.secret ? Key().privateBlob : Key().publicBlob;
    blob[c.at] = c.mask == kZero ? 0 : static_cast<uint8_t>(blob[c.at] ^ c.mask);
    blob.resize(blob.size() - c.cut);
    HCRYPTKEY key = reinterpret_cast<HCRYPTKEY>(0x10);
    EXPECT_FALSE(CryptImportKey(provider_, blob.data(), static_cast<DWORD>(blob.size()), nullptr, 0, &key)) << c.name;
    EXPECT_EQ(CryptLastError(), c.reason) << c.name;
    EXPECT_EQ(key, nullptr) << c.name;
  }
  HCRYPTKEY key = nullptr;
  const Bytes& blob = Key().publicBlob;
  // CRYPT_EXPORTABLE is the one option a blob import takes; 2 asks for user protection.
  EXPECT_FALSE(CryptImportKey(provider_, blob.data(), static_cast<DWORD>(blob.size()), nullptr, 2, &key));
  EXPECT_EQ(CryptLastError(), NTE_BAD_FLAGS);
  EXPECT_FALSE(CryptImportKey(nullptr, blob.data(), static_cast<DWORD>(blob.size()), nullptr, 0, &key));
  EXPECT_EQ(CryptLastError(), NTE_BAD_UID);
}

// The blobs built above from OpenSSL's key come back byte for byte: export writes the
// layout import reads. Only a key imported with CRYPT_EXPORTABLE leaves as a private blob.
TEST_F(CryptKeysTest, ExportGivesBackTheImportedBlobs) {
  struct Case {
    const char* name;
    const Bytes* imported;
    DWORD importFlags;
    DWORD blobType;
    const Bytes* expected;  // null: refused with NTE_BAD_KEY_STATE
  } cases[] = {
      {"exportable private key", &Key().privateBlob, CRYPT_EXPORTABLE, PRIVATEKEYBLOB, &Key().privateBlob},
      {"public half of a private key", &Key().privateBlob, 0, PUBLICKEYBLOB, &Key().publicBlob},
      {"public key", &Key().publicBlob, 0, PUBLICKEYBLOB, &Key().publicBlob},
      {"private key imported without CRYPT_EXPORTABLE", &Key().privateBlob, 0, PRIVATEKEYBLOB, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HCRYPTKEY key = nullptr;
    ASSERT_TRUE(CryptImportKey(provider_, c.imported->data(), static_cast<DWORD>(c.imported->size()),
                               nullptr, c.importFlags, &key));
    keys_.push_back(key);
    DWORD length = 0;
    Bytes blob((c.expected ? c.expected : c.imported)->size() + 8, 0xEE);
    if (!c.expected) {
      EXPECT_FALSE(CryptExportKey(key, nullptr, c.blobType, 0, nullptr, &length));
      EXPECT_EQ(CryptLastError(), NTE_BAD_KEY_STATE);
      length = static_cast<DWORD>(blob.size());
      EXPECT_FALSE(CryptExportKey(key, nullptr, c.blobType, 0, blob.data(), &length));
      EXPECT_EQ(CryptLastError(), NTE_BAD_KEY_STATE);
      EXPECT_EQ(blob, Bytes(blob.size(), 0xEE));
      continue;
    }
    ASSERT_TRUE(CryptExportKey(key, nullptr, c.blobType, 0, nullptr, &length));
    EXPECT_EQ(length, c.expected->size());
    length = static_cast<DWORD>(blob.size());
    ASSERT_TRUE(CryptExportKey(key, nullptr, c.blobType, 0, blob.data(), &length));
    ASSERT_EQ(length, c.expected->size());
    EXPECT_EQ(Bytes(blob.begin(), blob.begin() + length), *c.expected);
    EXPECT_EQ(Bytes(blob.begin() + length, blob.end()), Bytes(8, 0xEE));  // nothing past the blob
  }
}

TEST_F(CryptKeysTest, HashesServeMd5ValuesOnly) {
  HCRYPTHASH hash = nullptr;
  EXPECT_FALSE(CryptCreateHash(provider_, 0x800C, nullptr, 0, &hash));  // SHA-256
  EXPECT_EQ(CryptLastError(), NTE_BAD_ALGID);
  ASSERT_TRUE(CryptCreateHash(provider_, CALG_MD5, nullptr, 0, &hash));
  const BYTE value[16] = {};
  EXPECT_FALSE(CryptSetHashParam(hash, 4, value, 0));
  EXPECT_EQ(CryptLastError(), NTE_BAD_TYPE);
  EXPECT_FALSE(CryptSetHashParam(nullptr, HP_HASHVAL, value, 0));
  EXPECT_EQ(CryptLastError(), NTE_BAD_HASH);
  EXPECT_TRUE(CryptDestroyHash(hash));
}

}  // namespace
