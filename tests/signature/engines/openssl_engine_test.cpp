// Engine 1: PEM writing and reading, key checks, export order, key generation.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstring>
#include <string>

#include "tests/signature/engines/engine_test_support.h"

namespace {

class OpensslEngineTest : public EnginesTest {
 protected:
  std::string WritePem(KeyHandle* key, const char* phrase, int capacity = 4096, int expected = 0) {
    std::string out(static_cast<size_t>(capacity > 0 ? capacity : 1), '\x7f');
    EXPECT_EQ(CryptoEngineControl(OpensslEngine, CmdWritePem, key, phrase, out.data(), capacity), expected);
    return expected == 0 ? std::string(out.c_str()) : std::string();
  }
  // A fresh engine-1 handle of the kind, filled by CmdReadPem.
  int ReadPem(int kind, const char* phrase, const std::string& pem, KeyHandle** out) {
    KeyHandle* h = nullptr;
    KeyMaterial none{};
    none.bits = 0;
    (void)Load(OpensslEngine, kind, none, &h);  // refused: leaves a zeroed handle of the fixture
    h->engine = OpensslEngine;
    h->kind = static_cast<int16_t>(kind);
    *out = h;
    return CryptoEngineControl(OpensslEngine, CmdReadPem, h, phrase, pem.c_str(), static_cast<int>(pem.size()));
  }
  static KeyMaterial Export(KeyHandle* key) {
    KeyMaterial out{};
    CryptoEngine* engine = EngineRecordForTesting(OpensslEngine);
    EXPECT_EQ(key->kind == KeyKindSecret ? engine->ExportSecretMaterial(engine, &out, key)
                                         : engine->ExportPublicMaterial(engine, &out, key),
              0);
    return out;
  }
};

bool SameNumbers(const KeyMaterial& a, const KeyMaterial& b, bool secret) {
  bool same = a.bits == b.bits && !std::memcmp(a.n, b.n, 256) && !std::memcmp(a.e, b.e, 256);
  if (secret)
    same = same && !std::memcmp(a.d, b.d, 256) && !std::memcmp(a.p, b.p, 128) && !std::memcmp(a.q, b.q, 128) &&
           !std::memcmp(a.u, b.u, 256);
  return same;
}

TEST_F(OpensslEngineTest, SecretKeyPemRoundTripsWithAndWithoutAPassPhrase) {
  const KeyMaterial& material = GeneratedMaterial(1024);
  KeyHandle* key = LoadOk(OpensslEngine, KeyKindSecret, material);
  const std::string encrypted = WritePem(key, "Phrase#1");
  const std::string clear = WritePem(key, nullptr);
  EXPECT_EQ(WritePem(key, ""), clear);  // an empty phrase writes the key in the clear
  for (const std::string* pem : {&encrypted, &clear}) {
    EXPECT_EQ(pem->rfind("-----BEGIN RSA PRIVATE KEY-----\n", 0), 0u);
    EXPECT_NE(pem->find("-----END RSA PRIVATE KEY-----"), std::string::npos);
  }
  EXPECT_NE(encrypted.find("Proc-Type: 4,ENCRYPTED"), std::string::npos);
  EXPECT_NE(encrypted.find("DEK-Info: DES-EDE3-CBC"), std::string::npos);
  EXPECT_EQ(clear.find("ENCRYPTED"), std::string::npos);

  struct Case {
    const char* name;
    const std::string* pem;
    const char* phrase;
    int expected;
  } cases[] = {
      {"encrypted, same phrase", &encrypted, "Phrase#1", 0},
      {"encrypted, no phrase", &encrypted, nullptr, ERR_BAD_KEY},
      {"encrypted, empty phrase", &encrypted, "", ERR_BAD_KEY},
      {"encrypted, wrong phrase", &encrypted, "Phrase#2", ERR_BAD_KEY},
      {"clear, no phrase", &clear, nullptr, 0},
      {"clear, a phrase", &clear, "Phrase#1", 0},
  };
  for (const Case& c : cases) {
    KeyHandle* read = nullptr;
    EXPECT_EQ(ReadPem(KeyKindSecret, c.phrase, *c.pem, &read), c.expected) << c.name;
    if (c.expected == 0) {
      EXPECT_TRUE(SameNumbers(Export(read), material, true)) << c.name;
    } else {
      EXPECT_EQ(read->engineData, nullptr) << c.name;
    }
  }
}

TEST_F(OpensslEngineTest, PemOutputNeedsRoomForItsTerminator) {
  KeyHandle* key = LoadOk(OpensslEngine, KeyKindSecret, GeneratedMaterial(1024));
  const std::string pem = WritePem(key, nullptr);
  const int length = static_cast<int>(pem.size());
  WritePem(key, nullptr, length, ERR_NO_MEMORY);
  EXPECT_EQ(WritePem(key, nullptr, length + 1), pem);
  WritePem(key, nullptr, 0, ERR_BAD_KEY);
}

TEST_F(OpensslEngineTest, PemCommandsRefuseForeignHandlesAndForms) {
  const KeyMaterial& material = GeneratedMaterial(1024);
  KeyHandle* software = LoadOk(RsarefEngine, KeyKindSecret, material);
  WritePem(software, nullptr, 4096, ERR_BAD_KEY);
  EXPECT_EQ(CryptoEngineControl(OpensslEngine, CmdGetKeyBits, software), ERR_NOT_SUPPORTED);
  char out[16];
  EXPECT_EQ(CryptoEngineControl(OpensslEngine, CmdWritePem, nullptr, nullptr, out, 16), ERR_BAD_KEY);

  // A public key is written as "PUBLIC KEY" but read only as "RSA PUBLIC KEY".
  KeyHandle* pub = LoadOk(OpensslEngine, KeyKindPublic, PublicPart(material));
  const std::string spki = WritePem(pub, nullptr);
  EXPECT_EQ(spki.rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u);
  KeyHandle* read = nullptr;
  EXPECT_EQ(ReadPem(KeyKindPublic, nullptr, spki, &read), ERR_BAD_KEY);

  RSA* rsa = RSA_new();
  RSA_set0_key(rsa, BN_bin2bn(material.n, 256, nullptr), BN_bin2bn(material.e, 256, nullptr), nullptr);
  BIO* bio = BIO_new(BIO_s_mem());
  ASSERT_EQ(PEM_write_bio_RSAPublicKey(bio, rsa), 1);
  char* text = nullptr;
  const std::string pkcs1(text, static_cast<size_t>(BIO_get_mem_data(bio, &text)));
  BIO_free(bio);
  RSA_free(rsa);
  ASSERT_EQ(ReadPem(KeyKindPublic, nullptr, pkcs1, &read), 0);
  EXPECT_TRUE(SameNumbers(Export(read), PublicPart(material), false));
  // Reading again into the same handle replaces its key.
  EXPECT_EQ(CryptoEngineControl(OpensslEngine, CmdReadPem, read, nullptr, pkcs1.c_str(), 0), 0);

  EXPECT_EQ(CryptoEngineControl(OpensslEngine, CmdReadPem, software, nullptr, pkcs1.c_str(), 0), ERR_BAD_KEY);
  EXPECT_EQ(CryptoEngineControl(OpensslEngine, CmdReadPem, read, nullptr, nullptr, 0), ERR_BAD_KEY);
  EXPECT_EQ(ReadPem(KeyKindSecret, nullptr, "not a key", &read), ERR_BAD_KEY);
}

TEST_F(OpensslEngineTest, KeysOverTwoThousandFortyEightBitsAreNotRead) {
  EVP_PKEY* big = EVP_RSA_gen(2304);
  ASSERT_NE(big, nullptr);
  BIO* bio = BIO_new(BIO_s_mem());
  ASSERT_EQ(PEM_write_bio_RSAPrivateKey(bio, EVP_PKEY_get0_RSA(big), nullptr, nullptr, 0, nullptr, nullptr), 1);
  char* text = nullptr;
  const std::string pem(text, static_cast<size_t>(BIO_get_mem_data(bio, &text)));
  BIO_free(bio);
  EVP_PKEY_free(big);
  KeyHandle* read = nullptr;
  EXPECT_EQ(ReadPem(KeyKindSecret, nullptr, pem, &read), ERR_BAD_KEY);
  EXPECT_EQ(read->engineData, nullptr);
}

TEST_F(OpensslEngineTest, InconsistentSecretMaterialIsRefused) {
  KeyMaterial wrongD = GeneratedMaterial(1024);
  wrongD.d[255] ^= 0x10;
  KeyMaterial wrongU = GeneratedMaterial(1024);
  wrongU.u[255] ^= 0x01;
  for (const KeyMaterial* material : {&wrongD, &wrongU}) {
    KeyHandle* h = nullptr;
    EXPECT_EQ(Load(OpensslEngine, KeyKindSecret, *material, &h), ERR_BAD_KEY);
  }
}

// OpenSSL may hold its primes either way round; the material always gets the smaller
// one as p, with u recomputed for that order.
TEST_F(OpensslEngineTest, ExportPutsTheSmallerPrimeFirst) {
  const KeyMaterial& material = GeneratedMaterial(1024);
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* p = BN_bin2bn(material.p, 128, nullptr);  // the smaller prime as OpenSSL's p
  BIGNUM* q = BN_bin2bn(material.q, 128, nullptr);
  BIGNUM* d = BN_bin2bn(material.d, 256, nullptr);
  BIGNUM *dmp1 = BN_new(), *dmq1 = BN_new(), *iqmp = BN_new(), *t = BN_new();
  BN_sub(t, p, BN_value_one());
  BN_mod(dmp1, d, t, ctx);
  BN_sub(t, q, BN_value_one());
  BN_mod(dmq1, d, t, ctx);
  BN_mod_inverse(iqmp, q, p, ctx);
  RSA* rsa = RSA_new();
  RSA_set0_key(rsa, BN_bin2bn(material.n, 256, nullptr), BN_bin2bn(material.e, 256, nullptr), d);
  RSA_set0_factors(rsa, p, q);
  RSA_set0_crt_params(rsa, dmp1, dmq1, iqmp);
  ASSERT_EQ(RSA_check_key(rsa), 1);
  BIO* bio = BIO_new(BIO_s_mem());
  ASSERT_EQ(PEM_write_bio_RSAPrivateKey(bio, rsa, nullptr, nullptr, 0, nullptr, nullptr), 1);
  char* text = nullptr;
  const std::string pem(text, static_cast<size_t>(BIO_get_mem_data(bio, &text)));
  BIO_free(bio);
  RSA_free(rsa);
  BN_free(t);
  BN_CTX_free(ctx);

  KeyHandle* read = nullptr;
  ASSERT_EQ(ReadPem(KeyKindSecret, nullptr, pem, &read), 0);
  EXPECT_TRUE(SameNumbers(Export(read), material, true));
  // And a key loaded from material exports the same material.
  EXPECT_TRUE(SameNumbers(Export(LoadOk(OpensslEngine, KeyKindSecret, material)), material, true));
}

TEST_F(OpensslEngineTest, CreateKeyPairBoundsTheSizeAndGivesMatchingHandles) {
  CryptoEngine* engine = Engine(OpensslEngine);
  KeyHandle secret{}, pub{};
  secret.engine = pub.engine = OpensslEngine;
  secret.kind = KeyKindSecret;
  pub.kind = KeyKindPublic;
  for (int bits : {0, -1, 2049, 4096}) {
    EXPECT_EQ(engine->CreateKeyPair(engine, &secret, &pub, bits), ERR_BAD_LENGTH) << bits;
  }
  EXPECT_EQ(engine->CreateKeyPair(engine, nullptr, &pub, 1024), ERR_BAD_LENGTH);
  EXPECT_EQ(engine->CreateKeyPair(engine, &secret, &pub, 256), ERR_KEYGEN_FAILED);
  EXPECT_EQ(secret.engineData, nullptr);
  EXPECT_EQ(pub.engineData, nullptr);

  ASSERT_EQ(engine->CreateKeyPair(engine, &secret, &pub, 1024), 0);
  const KeyMaterial exportedSecret = Export(&secret), exportedPublic = Export(&pub);
  EXPECT_TRUE(SameNumbers(PublicPart(exportedSecret), exportedPublic, false));
  EXPECT_EQ(exportedPublic.bits, 1024);
  EXPECT_EQ(exportedPublic.e[253], 0x01);
  EXPECT_EQ(exportedPublic.e[254], 0x00);
  EXPECT_EQ(exportedPublic.e[255], 0x01);
  EXPECT_LT(std::memcmp(exportedSecret.p, exportedSecret.q, 128), 0);
  EXPECT_EQ(CryptoEngineControl(OpensslEngine, CmdGetKeyBits, &pub), 1024);
  const Bytes info = Md5DigestInfo("generated");
  EXPECT_EQ(Verify(&pub, Sign(&secret, info), info), 0);
  EXPECT_EQ(CloseKey(&secret), 0);
  EXPECT_EQ(CloseKey(&pub), 0);
  EXPECT_EQ(CryptoEngineControl(OpensslEngine, CmdGetKeyBits, &pub), ERR_NOT_SUPPORTED);
  EXPECT_EQ(CryptoEngineControl(OpensslEngine, CmdGetKeyBits, nullptr), ERR_NOT_SUPPORTED);
  EXPECT_EQ(CryptoEngineControl(OpensslEngine, CmdUnused12), ERR_NOT_SUPPORTED);
}

TEST_F(OpensslEngineTest, SlotsCheckTheHandleKind) {
  const KeyMaterial& material = GeneratedMaterial(1024);
  KeyHandle* secret = LoadOk(OpensslEngine, KeyKindSecret, material);
  KeyHandle* pub = LoadOk(OpensslEngine, KeyKindPublic, PublicPart(material));
  CryptoEngine* engine = Engine(OpensslEngine);
  const Bytes info = Md5DigestInfo("kind");
  Bytes out(256, 0);
  KeyMaterial m{};
  EXPECT_EQ(engine->SignDigestInfo(engine, info.data(), 34, out.data(), 256, pub), ERR_BAD_KEY);
  EXPECT_EQ(engine->SignDigestInfo(engine, info.data(), 34, out.data(), 127, secret), ERR_BAD_LENGTH);
  EXPECT_EQ(Verify(secret, Sign(secret, info), info), ERR_BAD_KEY);
  EXPECT_EQ(engine->PublicEncrypt(engine, info.data(), 118, out.data(), 256, pub), ERR_BAD_LENGTH);
  EXPECT_EQ(engine->PublicEncrypt(engine, info.data(), 8, out.data(), 256, secret), ERR_BAD_KEY);
  EXPECT_EQ(engine->PrivateDecrypt(engine, out.data(), 256, out.data(), 256, pub), ERR_BAD_KEY);
  EXPECT_EQ(engine->ExportSecretMaterial(engine, &m, pub), ERR_BAD_KEY);
  EXPECT_EQ(engine->ExportPublicMaterial(engine, &m, secret), ERR_BAD_KEY);
  EXPECT_EQ(engine->StoreSecretKey(engine, &material), ERR_NOT_SUPPORTED);
  uint8_t random[32] = {};
  EXPECT_EQ(engine->RandomBytes(engine, random, 32), 32);
  EXPECT_EQ(engine->RandomBytes(engine, random, 0), 0);
}

}  // namespace
