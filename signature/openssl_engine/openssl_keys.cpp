#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <memory>

#include "signature/openssl_engine/openssl_slots.h"

namespace {

struct BnFree {
  void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct RsaFree {
  void operator()(RSA* rsa) const { RSA_free(rsa); }
};
using Rsa = std::unique_ptr<RSA, RsaFree>;
struct BnCtxFree {
  void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};

bool BitsInRange(int bits) { return bits > 0 && bits <= kMaxModulusBits; }

// d mod (prime - 1).
Bn CrtExponent(const BIGNUM* d, const BIGNUM* prime, BN_CTX* ctx) {
  Bn minusOne(BN_secure_new()), result(BN_secure_new());
  if (!minusOne || !result || !BN_sub(minusOne.get(), prime, BN_value_one()) ||
      !BN_mod(result.get(), d, minusOne.get(), ctx))
    return nullptr;
  return result;
}

}  // namespace

RSA* RsaOfHandle(KeyHandle* key, int kind) {
  if (!key || !key->engineData || key->kind != kind) return nullptr;
  return static_cast<RSA*>(key->engineData);
}

int OpensslLoadSecretKey(CryptoEngine*, const KeyMaterial* material, KeyHandle* key) {
  if (!material || !key) return ERR_BAD_ARGUMENT;
  if (!BitsInRange(material->bits)) return ERR_BAD_LENGTH;
  Rsa rsa(RSA_new());
  // The material keeps p < q with u = p^-1 mod q; OpenSSL's p is the material's q and
  // its iqmp = q^-1 mod p is then the material's u.
  Bn n(FieldToBignum(material->n, sizeof(material->n)));
  Bn e(FieldToBignum(material->e, sizeof(material->e)));
  Bn d(FieldToBignum(material->d, sizeof(material->d)));
  Bn p(FieldToBignum(material->q, sizeof(material->q)));
  Bn q(FieldToBignum(material->p, sizeof(material->p)));
  Bn iqmp(FieldToBignum(material->u, sizeof(material->u)));
  std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_secure_new());
  if (!rsa || !n || !e || !d || !p || !q || !iqmp || !ctx) return ERR_NO_MEMORY;
  if (BN_is_zero(p.get()) || BN_is_zero(q.get())) return ERR_BAD_KEY;
  Bn dmp1 = CrtExponent(d.get(), p.get(), ctx.get());
  Bn dmq1 = CrtExponent(d.get(), q.get(), ctx.get());
  if (!dmp1 || !dmq1) return ERR_NO_MEMORY;
  if (!RSA_set0_key(rsa.get(), n.get(), e.get(), d.get())) return ERR_NO_MEMORY;
  (void)n.release(), (void)e.release(), (void)d.release();
  if (!RSA_set0_factors(rsa.get(), p.get(), q.get())) return ERR_NO_MEMORY;
  (void)p.release(), (void)q.release();
  if (!RSA_set0_crt_params(rsa.get(), dmp1.get(), dmq1.get(), iqmp.get())) return ERR_NO_MEMORY;
  (void)dmp1.release(), (void)dmq1.release(), (void)iqmp.release();
  if (RSA_check_key(rsa.get()) != 1) {
    ERR_clear_error();
    return ERR_BAD_KEY;
  }
  key->engineData = rsa.release();
  return 0;
}

int OpensslLoadPublicKey(CryptoEngine*, const KeyMaterial* material, KeyHandle* key) {
  if (!material || !key) return ERR_BAD_ARGUMENT;
  if (!BitsInRange(material->bits)) return ERR_BAD_LENGTH;
  Rsa rsa(RSA_new());
  Bn n(FieldToBignum(material->n, sizeof(material->n)));
  Bn e(FieldToBignum(material->e, sizeof(material->e)));
  if (!rsa || !n || !e || !RSA_set0_key(rsa.get(), n.get(), e.get(), nullptr)) return ERR_NO_MEMORY;
  (void)n.release(), (void)e.release();
  key->engineData = rsa.release();
  return 0;
}

int OpensslFreeKey(CryptoEngine*, KeyHandle* key) {
  if (!key || !key->engineData) return 0;
  RSA_free(static_cast<RSA*>(key->engineData));  // clears the secret numbers
  key->engineData = nullptr;
  return 0;
}

int OpensslExportSecretMaterial(CryptoEngine*, KeyMaterial* out, KeyHandle* key) {
  RSA* rsa = RsaOfHandle(key, KeyKindSecret);
  if (!rsa || !out) return ERR_BAD_KEY;
  const BIGNUM *n, *e, *d, *p, *q;
  RSA_get0_key(rsa, &n, &e, &d);
  RSA_get0_factors(rsa, &p, &q);
  if (!n || !e || !d || !p || !q || RSA_bits(rsa) > kMaxModulusBits) return ERR_BAD_KEY;
  // The material keeps the smaller prime first and u = p^-1 mod q, whatever order
  // OpenSSL holds its primes in; the coefficient is computed for that order.
  const BIGNUM* smaller = BN_cmp(p, q) < 0 ? p : q;
  const BIGNUM* larger = smaller == p ? q : p;
  std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_secure_new());
  Bn u(BN_secure_new());
  if (!ctx || !u) return ERR_NO_MEMORY;
  if (!BN_mod_inverse(u.get(), smaller, larger, ctx.get())) {
    ERR_clear_error();
    return ERR_BAD_KEY;
  }
  out->bits = static_cast<int16_t>(RSA_bits(rsa));
  if (!BignumToField(n, out->n, sizeof(out->n)) || !BignumToField(e, out->e, sizeof(out->e)) ||
      !BignumToField(d, out->d, sizeof(out->d)) || !BignumToField(smaller, out->p, sizeof(out->p)) ||
      !BignumToField(larger, out->q, sizeof(out->q)) || !BignumToField(u.get(), out->u, sizeof(out->u)))
    return ERR_BAD_KEY;
  return 0;
}

int OpensslExportPublicMaterial(CryptoEngine*, KeyMaterial* out, KeyHandle* key) {
  RSA* rsa = RsaOfHandle(key, KeyKindPublic);
  if (!rsa || !out) return ERR_BAD_KEY;
  const BIGNUM *n, *e;
  RSA_get0_key(rsa, &n, &e, nullptr);
  if (!n || !e || RSA_bits(rsa) > kMaxModulusBits) return ERR_BAD_KEY;
  out->bits = static_cast<int16_t>(RSA_bits(rsa));
  if (!BignumToField(n, out->n, sizeof(out->n)) || !BignumToField(e, out->e, sizeof(out->e)))
    return ERR_BAD_KEY;
  return 0;
}

int OpensslCreateKeyPair(CryptoEngine*, KeyHandle* secretKey, KeyHandle* publicKey, int bits) {
  // Key material is bounded to 2048 bits; OpenSSL's own lower limit applies below.
  if (!secretKey || !publicKey || bits <= 0 || bits > kMaxModulusBits) return ERR_BAD_LENGTH;
  Bn exponent(BN_new());
  if (!exponent || !BN_set_word(exponent.get(), RSA_F4)) return ERR_KEYGEN_FAILED;
  Rsa secret(RSA_new());
  if (!secret) return ERR_NO_MEMORY;
  if (RSA_generate_key_ex(secret.get(), bits, exponent.get(), nullptr) != 1) {
    ERR_clear_error();
    return ERR_KEYGEN_FAILED;
  }
  const BIGNUM *n, *e;
  RSA_get0_key(secret.get(), &n, &e, nullptr);
  Rsa pub(RSA_new());
  Bn nCopy(BN_dup(n)), eCopy(BN_dup(e));
  if (!pub || !nCopy || !eCopy || !RSA_set0_key(pub.get(), nCopy.get(), eCopy.get(), nullptr))
    return ERR_NO_MEMORY;
  (void)nCopy.release(), (void)eCopy.release();
  secretKey->engineData = secret.release();
  publicKey->engineData = pub.release();
  return 0;
}
