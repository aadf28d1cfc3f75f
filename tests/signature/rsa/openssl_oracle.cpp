// The only test file on OpenSSL's low-level RSA calls, deprecated in OpenSSL 3 but
// what the tests compare against byte for byte.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "tests/signature/rsa/openssl_oracle.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <map>

void RsaFree::operator()(RSA* rsa) const { RSA_free(rsa); }

BnPtr NewBn() { return BnPtr(BN_new()); }

BnPtr BnFromDigits(const NumDigit* a, int digits) {
  Bytes bytes(static_cast<size_t>(4 * digits) + 1);
  NumEncode(bytes.data(), static_cast<int>(bytes.size()), a, digits);
  return BnFromBytes(bytes.data(), static_cast<int>(bytes.size()));
}

BnPtr BnFromBytes(const uint8_t* bytes, int length) {
  return BnPtr(BN_bin2bn(bytes, length, nullptr));
}

BnPtr BnFromDigit(uint32_t value) {
  BnPtr bn = NewBn();
  BN_set_word(bn.get(), value);
  return bn;
}

void DigitsFromBn(NumDigit* a, int digits, const BIGNUM* bn) {
  Bytes bytes(static_cast<size_t>(4 * digits));
  ASSERT_GE(BN_bn2binpad(bn, bytes.data(), static_cast<int>(bytes.size())), 0);
  NumDecode(a, digits, bytes.data(), static_cast<int>(bytes.size()));
}

namespace {

void Put(uint8_t* field, int length, const BIGNUM* bn) {
  ASSERT_GE(BN_bn2binpad(bn, field, length), 0);
}

BIGNUM* Get(const uint8_t* field, int length) { return BN_bin2bn(field, length, nullptr); }

}  // namespace

RsaPtr OpensslKeyFromRecord(const RsaPrivateKeyRecord& r) {
  RsaPtr rsa(RSA_new());
  RSA_set0_key(rsa.get(), Get(r.modulus, RSA_MAX_LEN), Get(r.publicExponent, RSA_MAX_LEN),
               Get(r.privateExponent, RSA_MAX_LEN));
  RSA_set0_factors(rsa.get(), Get(r.prime1, RSA_MAX_PRIME_LEN), Get(r.prime2, RSA_MAX_PRIME_LEN));
  RSA_set0_crt_params(rsa.get(), Get(r.exponent1, RSA_MAX_PRIME_LEN),
                      Get(r.exponent2, RSA_MAX_PRIME_LEN), Get(r.coefficient, RSA_MAX_PRIME_LEN));
  return rsa;
}

RsaPrivateKeyRecord RecordFromOpensslKey(const RSA* rsa, uint32_t bits) {
  RsaPrivateKeyRecord r{};
  r.bits = bits;
  const BIGNUM *n, *e, *d, *p, *q;
  RSA_get0_key(rsa, &n, &e, &d);
  RSA_get0_factors(rsa, &p, &q);
  if (BN_cmp(p, q) < 0) std::swap(p, q);
  BN_CTX* ctx = BN_CTX_new();
  BnPtr one = BnFromDigit(1), p1 = NewBn(), q1 = NewBn(), dp = NewBn(), dq = NewBn();
  BnPtr coefficient(BN_mod_inverse(nullptr, q, p, ctx));
  BN_sub(p1.get(), p, one.get());
  BN_sub(q1.get(), q, one.get());
  BN_mod(dp.get(), d, p1.get(), ctx);
  BN_mod(dq.get(), d, q1.get(), ctx);
  BN_CTX_free(ctx);
  Put(r.modulus, RSA_MAX_LEN, n);
  Put(r.publicExponent, RSA_MAX_LEN, e);
  Put(r.privateExponent, RSA_MAX_LEN, d);
  Put(r.prime1, RSA_MAX_PRIME_LEN, p);
  Put(r.prime2, RSA_MAX_PRIME_LEN, q);
  Put(r.exponent1, RSA_MAX_PRIME_LEN, dp.get());
  Put(r.exponent2, RSA_MAX_PRIME_LEN, dq.get());
  Put(r.coefficient, RSA_MAX_PRIME_LEN, coefficient.get());
  return r;
}

RsaPtr GenerateOpensslKey(int bits, unsigned long e) {
  RsaPtr rsa(RSA_new());
  BnPtr exponent = BnFromDigit(static_cast<uint32_t>(e));
  if (RSA_generate_key_ex(rsa.get(), bits, exponent.get(), nullptr) != 1) return nullptr;
  return rsa;
}

RsaPublicKeyRecord PublicRecordOf(const RsaPrivateKeyRecord& record) {
  RsaPublicKeyRecord pub{};
  pub.bits = record.bits;
  std::memcpy(pub.modulus, record.modulus, RSA_MAX_LEN);
  std::memcpy(pub.publicExponent, record.publicExponent, RSA_MAX_LEN);
  return pub;
}

namespace {

template <typename Op>
Bytes RunRsa(Op op, RSA* rsa, const Bytes& in, int padding) {
  Bytes out(static_cast<size_t>(RSA_size(rsa)));
  int n = op(static_cast<int>(in.size()), in.data(), out.data(), rsa, padding);
  if (n < 0) return {};
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

Bytes OpensslPrivateEncrypt(RSA* rsa, const Bytes& in, int padding) {
  return RunRsa(RSA_private_encrypt, rsa, in, padding);
}
Bytes OpensslPublicDecrypt(RSA* rsa, const Bytes& in, int padding) {
  return RunRsa(RSA_public_decrypt, rsa, in, padding);
}
Bytes OpensslPublicEncrypt(RSA* rsa, const Bytes& in, int padding) {
  return RunRsa(RSA_public_encrypt, rsa, in, padding);
}
Bytes OpensslPrivateDecrypt(RSA* rsa, const Bytes& in, int padding) {
  return RunRsa(RSA_private_decrypt, rsa, in, padding);
}

Bytes Md5Of(const uint8_t* data, size_t length) {
  Bytes digest(16);
  unsigned int size = 0;
  EVP_Digest(data, length, digest.data(), &size, EVP_md5(), nullptr);
  return digest;
}

void Md5PoolModel::Mix(const Bytes& block) {
  Bytes digest = Md5Of(block.data(), block.size());
  int carry = 0;
  for (int i = 15; i >= 0; --i) {
    carry += state_[i] + digest[static_cast<size_t>(i)];
    state_[i] = static_cast<uint8_t>(carry & 0xFF);
    carry >>= 8;
  }
}

Bytes Md5PoolModel::Read(size_t count) {
  Bytes out;
  while (out.size() < count) {
    if (left_ == 0) {
      Bytes digest = Md5Of(state_, sizeof(state_));
      std::memcpy(output_, digest.data(), 16);
      left_ = 16;
      for (int i = 15; i >= 0; --i)
        if (++state_[i] != 0) break;
    }
    out.push_back(output_[16 - left_]);
    --left_;
  }
  return out;
}

RandomPool SeededPool(const Bytes& seed) {
  RandomPool pool;
  RandomPoolInit(&pool);
  uint32_t needed = 0;
  for (RandomPoolNeeded(&needed, &pool); needed > 0; RandomPoolNeeded(&needed, &pool))
    RandomPoolMix(&pool, seed.data(), static_cast<int>(seed.size()));
  return pool;
}

void ExpectGeneratedKey(const RsaPublicKeyRecord& pub, const RsaPrivateKeyRecord& priv,
                        uint32_t bits, uint32_t e) {
  SCOPED_TRACE(testing::Message() << bits << " bits, e = " << e);
  BN_CTX* ctx = BN_CTX_new();
  BnPtr n(Get(priv.modulus, RSA_MAX_LEN)), d(Get(priv.privateExponent, RSA_MAX_LEN));
  BnPtr p(Get(priv.prime1, RSA_MAX_PRIME_LEN)), q(Get(priv.prime2, RSA_MAX_PRIME_LEN));
  BnPtr dp(Get(priv.exponent1, RSA_MAX_PRIME_LEN)), dq(Get(priv.exponent2, RSA_MAX_PRIME_LEN));
  BnPtr coefficient(Get(priv.coefficient, RSA_MAX_PRIME_LEN));
  BnPtr exponent = BnFromDigit(e), one = BnFromDigit(1);

  EXPECT_EQ(pub.bits, bits);
  EXPECT_EQ(priv.bits, bits);
  EXPECT_EQ(0, std::memcmp(pub.modulus, priv.modulus, RSA_MAX_LEN));
  EXPECT_EQ(0, std::memcmp(pub.publicExponent, priv.publicExponent, RSA_MAX_LEN));
  BnPtr pubE(Get(pub.publicExponent, RSA_MAX_LEN));
  EXPECT_EQ(0, BN_cmp(pubE.get(), exponent.get()));

  EXPECT_EQ(BN_num_bits(n.get()), static_cast<int>(bits));
  const int pBits = static_cast<int>((bits + 1) / 2), qBits = static_cast<int>(bits) - pBits;
  EXPECT_EQ(BN_num_bits(p.get()), pBits);
  EXPECT_EQ(BN_num_bits(q.get()), qBits);
  EXPECT_TRUE(BN_is_bit_set(p.get(), pBits - 2));
  EXPECT_TRUE(BN_is_bit_set(q.get(), qBits - 2));
  EXPECT_GE(BN_cmp(p.get(), q.get()), 0);
  EXPECT_EQ(1, BN_check_prime(p.get(), ctx, nullptr));
  EXPECT_EQ(1, BN_check_prime(q.get(), ctx, nullptr));

  BnPtr t = NewBn(), p1 = NewBn(), q1 = NewBn(), phi = NewBn();
  BN_mul(t.get(), p.get(), q.get(), ctx);
  EXPECT_EQ(0, BN_cmp(t.get(), n.get()));
  BN_sub(p1.get(), p.get(), one.get());
  BN_sub(q1.get(), q.get(), one.get());
  BN_mul(phi.get(), p1.get(), q1.get(), ctx);
  // No prime is 1 mod e, so e has an inverse.
  BN_mod(t.get(), p1.get(), exponent.get(), ctx);
  EXPECT_FALSE(BN_is_zero(t.get()));
  BN_mod(t.get(), q1.get(), exponent.get(), ctx);
  EXPECT_FALSE(BN_is_zero(t.get()));
  BN_mod_mul(t.get(), exponent.get(), d.get(), phi.get(), ctx);
  EXPECT_TRUE(BN_is_one(t.get()));
  BN_mod(t.get(), d.get(), p1.get(), ctx);
  EXPECT_EQ(0, BN_cmp(t.get(), dp.get()));
  BN_mod(t.get(), d.get(), q1.get(), ctx);
  EXPECT_EQ(0, BN_cmp(t.get(), dq.get()));
  BN_mod_mul(t.get(), coefficient.get(), q.get(), p.get(), ctx);
  EXPECT_TRUE(BN_is_one(t.get()));
  BN_CTX_free(ctx);
  EXPECT_EQ(RSA_check_key(OpensslKeyFromRecord(priv).get()), 1);
}

namespace {

// The drawn bytes placed in [3 * 2^(bits-2), 2^bits - 1], made odd, then walked up by
// 2 to the first number OpenSSL finds prime.
BnPtr WalkToPrime(const Bytes& drawn, int bits, BN_CTX* ctx) {
  BnPtr a = BnFromBytes(drawn.data(), static_cast<int>(drawn.size()));
  BnPtr low = NewBn(), t = NewBn(), range = NewBn(), high = NewBn();
  BN_set_bit(low.get(), bits - 1);
  BN_set_bit(low.get(), bits - 2);
  BN_set_bit(high.get(), bits);
  BN_sub_word(high.get(), 1);
  BN_sub(range.get(), high.get(), low.get());
  BN_add_word(range.get(), 1);
  BN_mod(t.get(), a.get(), range.get(), ctx);
  BN_add(a.get(), t.get(), low.get());
  if (!BN_is_odd(a.get())) BN_add_word(a.get(), 1);
  if (BN_cmp(a.get(), high.get()) > 0) BN_sub_word(a.get(), 2);
  while (BN_check_prime(a.get(), ctx, nullptr) != 1) {
    BN_add_word(a.get(), 2);
    if (BN_cmp(a.get(), high.get()) > 0) return nullptr;
  }
  return a;
}

}  // namespace

std::pair<BnPtr, BnPtr> ExpectedPrimes(const Bytes& seed, uint32_t bits, uint32_t e,
                                       Bytes* next) {
  Md5PoolModel pool;
  for (size_t mixed = 0; mixed < RANDOM_POOL_SEED_BYTES; mixed += seed.size()) pool.Mix(seed);
  const int nDigits = static_cast<int>((bits + 31) / 32), pDigits = (nDigits + 1) / 2;
  const int pBits = static_cast<int>((bits + 1) / 2), qBits = static_cast<int>(bits) - pBits;
  BN_CTX* ctx = BN_CTX_new();
  auto prime = [&](int primeBits) {
    for (;;) {
      BnPtr p = WalkToPrime(pool.Read(static_cast<size_t>(4 * pDigits)), primeBits, ctx);
      if (!p) return p;
      if (BN_mod_word(p.get(), e) != 1) return p;
    }
  };
  BnPtr p = prime(pBits);
  BnPtr q = prime(qBits);
  BN_CTX_free(ctx);
  if (next) *next = pool.Read(16);
  if (p && q && BN_cmp(p.get(), q.get()) < 0) std::swap(p, q);
  return {std::move(p), std::move(q)};
}

const OracleKeyPair& CachedOpensslKey(int bits) {
  static std::map<int, OracleKeyPair> keys;
  auto found = keys.find(bits);
  if (found != keys.end()) return found->second;
  OracleKeyPair pair;
  pair.rsa = GenerateOpensslKey(bits);
  pair.priv = RecordFromOpensslKey(pair.rsa.get(), static_cast<uint32_t>(bits));
  pair.pub = PublicRecordOf(pair.priv);
  pair.k = RsaModulusBytes(static_cast<uint32_t>(bits));
  return keys.emplace(bits, std::move(pair)).first->second;
}
