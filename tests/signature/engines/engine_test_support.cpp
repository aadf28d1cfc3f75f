#include "tests/signature/engines/engine_test_support.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "signature/capi_engine/capi_engine.h"
#include "signature/openssl_engine/openssl_engine.h"
#include "signature/rsa/rsaref_engine.h"

namespace {

struct BnFree {
  void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bytes BytesOf(const BIGNUM* bn) {
  Bytes out(static_cast<size_t>(BN_num_bytes(bn)));
  BN_bn2bin(bn, out.data());
  return out;
}

Bn BnOf(const Bytes& bytes) { return Bn(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr)); }

Bn KeyNumber(EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &bn), 1) << name;
  return Bn(bn);
}

KeyMaterial MaterialOf(int bits, const Bytes& n, const Bytes& e, const Bytes& d, const BIGNUM* p1,
                       const BIGNUM* p2) {
  KeyMaterial m{};
  m.version = 3;
  m.tag = 5;
  m.bits = static_cast<int16_t>(bits);
  m.serial = 12345678;
  std::strcpy(m.userId, "dealer");
  m.algorithm = 1;
  const BIGNUM* p = BN_cmp(p1, p2) < 0 ? p1 : p2;
  const BIGNUM* q = p == p1 ? p2 : p1;
  Bn u(BN_new());
  BN_CTX* ctx = BN_CTX_new();
  EXPECT_NE(BN_mod_inverse(u.get(), p, q, ctx), nullptr);
  BN_CTX_free(ctx);
  SetField(m.n, sizeof(m.n), n);
  SetField(m.e, sizeof(m.e), e);
  SetField(m.d, sizeof(m.d), d);
  SetField(m.p, sizeof(m.p), BytesOf(p));
  SetField(m.q, sizeof(m.q), BytesOf(q));
  SetField(m.u, sizeof(m.u), BytesOf(u.get()));
  return m;
}

Bytes DigestInfo(const EVP_MD* md, const Bytes& prefix, std::string_view message) {
  Bytes info = prefix;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(message.data(), message.size(), digest, &length, md, nullptr), 1);
  info.insert(info.end(), digest, digest + length);
  return info;
}

}  // namespace

Bytes FromHex(std::string_view hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

void SetField(uint8_t* field, size_t fieldLength, const Bytes& number) {
  ASSERT_LE(number.size(), fieldLength);
  std::memset(field, 0, fieldLength);
  std::memcpy(field + (fieldLength - number.size()), number.data(), number.size());
}

KeyMaterial GoldenMaterial() {
  std::ifstream in(TROVAX_TEST_DATA "/golden_key_512.txt");
  std::map<std::string, std::string> values;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, value;
    fields >> name >> value;
    values[name] = value;
  }
  auto number = [&](const char* name) {
    std::string hex = values.at(name);
    if (hex.size() % 2) hex.insert(hex.begin(), '0');
    return FromHex(hex);
  };
  Bn p = BnOf(number("p")), q = BnOf(number("q"));
  KeyMaterial m = MaterialOf(std::stoi(values.at("bits")), number("n"), number("e"), number("d"),
                             p.get(), q.get());
  EXPECT_EQ(Bytes(m.u + sizeof(m.u) - number("u").size(), m.u + sizeof(m.u)), number("u"));
  return m;
}

const KeyMaterial& GeneratedMaterial(int bits) {
  static std::map<int, KeyMaterial> cache;
  auto it = cache.find(bits);
  if (it != cache.end()) return it->second;
  EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned int>(bits));
  EXPECT_NE(key, nullptr);
  Bn n = KeyNumber(key, OSSL_PKEY_PARAM_RSA_N), e = KeyNumber(key, OSSL_PKEY_PARAM_RSA_E),
     d = KeyNumber(key, OSSL_PKEY_PARAM_RSA_D), p = KeyNumber(key, OSSL_PKEY_PARAM_RSA_FACTOR1),
     q = KeyNumber(key, OSSL_PKEY_PARAM_RSA_FACTOR2);
  EVP_PKEY_free(key);
  return cache[bits] = MaterialOf(bits, BytesOf(n.get()), BytesOf(e.get()), BytesOf(d.get()), p.get(), q.get());
}

KeyMaterial PublicPart(const KeyMaterial& secret) {
  KeyMaterial m{};
  m.version = 3;
  m.tag = 6;
  m.bits = secret.bits;
  m.serial = secret.serial;
  std::strcpy(m.userId, secret.userId);
  m.algorithm = 1;
  std::memcpy(m.n, secret.n, sizeof(m.n));
  std::memcpy(m.e, secret.e, sizeof(m.e));
  return m;
}

Bytes Md5DigestInfo(std::string_view message) {
  return DigestInfo(EVP_md5(),
                    {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x05,
                     0x05, 0x00, 0x04, 0x10},
                    message);
}

Bytes Sha256DigestInfo(std::string_view message) {
  return DigestInfo(EVP_sha256(),
                    {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                     0x01, 0x05, 0x00, 0x04, 0x20},
                    message);
}

void EnginesTest::SetUp() {
  static const EngineSetup engines[] = {
      {RsarefEngine, InitRsarefEngine, DoneRsarefEngine},
      {OpensslEngine, InitOpensslEngine, DoneOpensslEngine},
      {CapiEngine, InitCapiEngine, DoneCapiEngine},
  };
  CryptoLibInitWith(engines);
}

void EnginesTest::TearDown() {
  for (KeyHandle& handle : handles_)
    if (handle.kind) {
      EXPECT_EQ(CloseKey(&handle), 0);
    }
  handles_.clear();
  CryptoLibDone();
}

int EnginesTest::Load(int engine, int kind, const KeyMaterial& material, KeyHandle** handle) {
  KeyHandle& h = handles_.emplace_back();
  h.engine = static_cast<int16_t>(engine);
  h.kind = static_cast<int16_t>(kind);
  h.serial = material.serial;
  std::strcpy(h.userId, material.userId);
  CryptoEngine* record = Engine(engine);
  int rc = kind == KeyKindSecret ? record->LoadSecretKey(record, &material, &h)
                                 : record->LoadPublicKey(record, &material, &h);
  if (rc < 0) {
    EXPECT_EQ(h.engineData, nullptr);
    h = KeyHandle{};
  }
  *handle = &h;
  return rc;
}

KeyHandle* EnginesTest::LoadOk(int engine, int kind, const KeyMaterial& material) {
  KeyHandle* handle = nullptr;
  EXPECT_EQ(Load(engine, kind, material, &handle), 0) << "engine " << engine << " kind " << kind;
  return handle;
}

int EnginesTest::Close(KeyHandle* handle) { return CloseKey(handle); }

Bytes EnginesTest::Sign(KeyHandle* key, const Bytes& digestInfo, int outSize) {
  Bytes out(static_cast<size_t>(outSize), 0xEE);
  CryptoEngine* record = Engine(key->engine);
  EXPECT_EQ(record->SignDigestInfo(record, digestInfo.data(), static_cast<int>(digestInfo.size()),
                                   out.data(), outSize, key),
            0)
      << "engine " << key->engine;
  return out;
}

int EnginesTest::Verify(KeyHandle* key, const Bytes& signature, const Bytes& digestInfo) {
  CryptoEngine* record = Engine(key->engine);
  return record->VerifyDigestInfo(record, signature.data(), static_cast<int>(signature.size()),
                                  digestInfo.data(), static_cast<int>(digestInfo.size()), key);
}

Bytes EnginesTest::Encrypt(KeyHandle* key, const Bytes& plain, int outSize) {
  Bytes out(static_cast<size_t>(outSize), 0xEE);
  CryptoEngine* record = Engine(key->engine);
  EXPECT_EQ(record->PublicEncrypt(record, plain.data(), static_cast<int>(plain.size()), out.data(),
                                  outSize, key),
            0)
      << "engine " << key->engine;
  return out;
}
