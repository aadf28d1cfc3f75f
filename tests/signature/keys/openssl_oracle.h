// OpenSSL as the independent oracle of the key tests: RSA keys built from key
// material, PKCS#1 v1.5 signatures over a digest, and the key-consistency check.
#pragma once

#define OPENSSL_SUPPRESS_DEPRECATED  // RSA_sign, RSA_verify and RSA_check_key by name
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>

#include <memory>
#include <vector>

#include "signature/frame/library.h"

struct RsaFree {
  void operator()(RSA* rsa) const { RSA_free(rsa); }
};
using RsaPtr = std::unique_ptr<RSA, RsaFree>;

inline BIGNUM* Number(const uint8_t* field, int length) { return BN_bin2bn(field, length, nullptr); }

// An OpenSSL key of the material; with its secret numbers when it has them.
inline RsaPtr RsaOf(const KeyMaterial& m) {
  RsaPtr rsa(RSA_new());
  RSA_set0_key(rsa.get(), Number(m.n, sizeof(m.n)), Number(m.e, sizeof(m.e)),
               m.tag == 5 ? Number(m.d, sizeof(m.d)) : nullptr);
  if (m.tag == 5) {
    BIGNUM* p = Number(m.p, sizeof(m.p));
    BIGNUM* q = Number(m.q, sizeof(m.q));
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* d = Number(m.d, sizeof(m.d));
    BIGNUM* one = BN_new();
    BN_one(one);
    BIGNUM *pm1 = BN_new(), *qm1 = BN_new(), *dmp1 = BN_new(), *dmq1 = BN_new(), *iqmp = BN_new();
    BN_sub(pm1, p, one);
    BN_sub(qm1, q, one);
    BN_mod(dmp1, d, pm1, ctx);
    BN_mod(dmq1, d, qm1, ctx);
    BN_mod_inverse(iqmp, q, p, ctx);
    RSA_set0_factors(rsa.get(), p, q);
    RSA_set0_crt_params(rsa.get(), dmp1, dmq1, iqmp);
    BN_free(d);
    BN_free(one);
    BN_free(pm1);
    BN_free(qm1);
    BN_CTX_free(ctx);
  }
  return rsa;
}

inline std::vector<uint8_t> Digest(const EVP_MD* md, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned size = 0;
  EVP_Digest(bytes.data(), bytes.size(), out.data(), &size, md, nullptr);
  out.resize(size);
  return out;
}

inline bool OpensslVerify(int nid, const std::vector<uint8_t>& digest, const uint8_t* signature,
                          int length, RSA* rsa) {
  return RSA_verify(nid, digest.data(), static_cast<unsigned>(digest.size()), signature,
                    static_cast<unsigned>(length), rsa) == 1;
}

inline std::vector<uint8_t> OpensslSign(int nid, const std::vector<uint8_t>& digest, RSA* rsa) {
  std::vector<uint8_t> out(static_cast<size_t>(RSA_size(rsa)));
  unsigned length = 0;
  if (RSA_sign(nid, digest.data(), static_cast<unsigned>(digest.size()), out.data(), &length, rsa) != 1)
    return {};
  out.resize(length);
  return out;
}

// The DigestInfo inside a signature, as OpenSSL recovers it with the public key.
inline std::vector<uint8_t> RecoverDigestInfo(const uint8_t* signature, int length, RSA* rsa) {
  std::vector<uint8_t> out(static_cast<size_t>(RSA_size(rsa)));
  int n = RSA_public_decrypt(length, signature, out.data(), rsa, RSA_PKCS1_PADDING);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

inline bool OpensslAcceptsKey(const KeyMaterial& m) { return RSA_check_key(RsaOf(m).get()) == 1; }
