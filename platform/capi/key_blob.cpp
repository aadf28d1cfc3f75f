#include "platform/capi/key_blob.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>

#include <openssl/crypto.h>

#include <memory>

namespace {

constexpr DWORD kMinBits = 384;
constexpr DWORD kMaxBits = 16384;

struct BnFree {
  void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct BldFree {
  void operator()(OSSL_PARAM_BLD* bld) const { OSSL_PARAM_BLD_free(bld); }
};
struct ParamFree {
  void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};
struct CtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct BnCtxFree {
  void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};

void WriteLe32(BYTE* p, DWORD value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(value >> (8 * i));
}

DWORD ReadLe32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}

// Reads the blob's numbers in order. Secret numbers go into the secure heap, which
// OpenSSL wipes when it frees them.
class NumberReader {
 public:
  explicit NumberReader(const BYTE* at) : at_(at) {}
  Bn Next(size_t length) {
    Bn bn(BN_secure_new());
    if (bn && !BN_lebin2bn(at_, static_cast<int>(length), bn.get())) bn.reset();
    at_ += length;
    return bn;
  }

 private:
  const BYTE* at_;
};

ParsedKeyBlob Failure(DWORD reason) {
  ParsedKeyBlob parsed;
  parsed.reason = reason;
  return parsed;
}

SharedEvpKey BuildKey(const OSSL_PARAM* params, bool hasPrivate) {
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &key, hasPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                        const_cast<OSSL_PARAM*>(params)) <= 0)
    return nullptr;
  return SharedEvpKey(key, EVP_PKEY_free);
}

}  // namespace

ParsedKeyBlob ParseRsaKeyBlob(const BYTE* data, DWORD length) {
  if (!data || length < kRsaBlobNumbersOffset) return Failure(NTE_BAD_DATA);
  const BYTE type = data[0];
  if (type != PUBLICKEYBLOB && type != PRIVATEKEYBLOB) return Failure(NTE_BAD_TYPE);
  if (data[1] != CUR_BLOB_VERSION) return Failure(NTE_BAD_VER);
  const ALG_ID algorithm = ReadLe32(data + 4);
  if (algorithm != CALG_RSA_KEYX && algorithm != CALG_RSA_SIGN) return Failure(NTE_BAD_ALGID);
  const bool hasPrivate = type == PRIVATEKEYBLOB;
  if (ReadLe32(data + kBlobHeaderLength) != (hasPrivate ? RSA2_MAGIC : RSA1_MAGIC))
    return Failure(NTE_BAD_DATA);
  const DWORD bits = ReadLe32(data + kBlobHeaderLength + 4);
  const DWORD exponent = ReadLe32(data + kBlobHeaderLength + 8);
  if (bits % 8 != 0 || bits < kMinBits || bits > kMaxBits) return Failure(NTE_BAD_LEN);
  if (exponent < 3 || exponent % 2 == 0) return Failure(NTE_BAD_DATA);

  const size_t k = bits / 8, h = bits / 16;
  const size_t needed = kRsaBlobNumbersOffset + k + (hasPrivate ? 5 * h + k : 0);
  if (length < needed) return Failure(NTE_BAD_DATA);
  const BYTE* numbers = data + kRsaBlobNumbersOffset;
  // The modulus fills its bit length, so that signatures and ciphertexts are bits/8
  // bytes long whichever side makes them.
  if (numbers[k - 1] == 0) return Failure(NTE_BAD_DATA);

  NumberReader reader(numbers);
  Bn n = reader.Next(k), e(BN_new());
  if (!n || !e || !BN_set_word(e.get(), exponent)) return Failure(NTE_NO_MEMORY);
  std::unique_ptr<OSSL_PARAM_BLD, BldFree> bld(OSSL_PARAM_BLD_new());
  if (!bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
      !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
    return Failure(NTE_NO_MEMORY);

  Bn p, q, dp, dq, qinv, d;
  if (hasPrivate) {
    p = reader.Next(h);
    q = reader.Next(h);
    dp = reader.Next(h);
    dq = reader.Next(h);
    qinv = reader.Next(h);
    d = reader.Next(k);
    if (!p || !q || !dp || !dq || !qinv || !d) return Failure(NTE_NO_MEMORY);
    std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_secure_new());
    Bn product(BN_secure_new());
    if (!ctx || !product || !BN_mul(product.get(), p.get(), q.get(), ctx.get()))
      return Failure(NTE_NO_MEMORY);
    if (BN_cmp(product.get(), n.get()) != 0 || BN_is_zero(d.get())) return Failure(NTE_BAD_DATA);
    if (!OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, d.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, p.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, q.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qinv.get()))
      return Failure(NTE_NO_MEMORY);
  }
  std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
  if (!params) return Failure(NTE_NO_MEMORY);

  ParsedKeyBlob parsed;
  parsed.key = BuildKey(params.get(), hasPrivate);
  if (!parsed.key) return Failure(NTE_BAD_DATA);
  parsed.hasPrivate = hasPrivate;
  parsed.algorithm = algorithm;
  parsed.bits = bits;
  return parsed;
}

namespace {

// A number of the key as OpenSSL holds it; null when the key lacks it.
Bn KeyNumber(EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) <= 0) return nullptr;
  return Bn(bn);
}

// Writes the numbers in blob order, each little-endian and zero-filled to its length.
// A number wider than its place fails the whole write.
class NumberWriter {
 public:
  explicit NumberWriter(BYTE* at) : at_(at) {}
  bool Put(EVP_PKEY* key, const char* name, size_t length) {
    Bn bn = KeyNumber(key, name);
    if (!ok_ || !bn || BN_bn2lebinpad(bn.get(), at_, static_cast<int>(length)) < 0) ok_ = false;
    at_ += length;
    return ok_;
  }
  bool ok() const { return ok_; }

 private:
  BYTE* at_;
  bool ok_ = true;
};

}  // namespace

DWORD WriteRsaKeyBlob(const CryptKeyObject& key, BYTE type, BYTE* out, DWORD* length) {
  if (type != PUBLICKEYBLOB && type != PRIVATEKEYBLOB) return NTE_BAD_TYPE;
  const bool secret = type == PRIVATEKEYBLOB;
  if (secret && !key.hasPrivate) return NTE_BAD_KEY;
  const size_t k = key.bits / 8, h = key.bits / 16;
  const size_t needed = kRsaBlobNumbersOffset + k + (secret ? 5 * h + k : 0);
  if (!out) {
    *length = static_cast<DWORD>(needed);
    return CRYPT_OK;
  }
  if (*length < needed) {
    *length = static_cast<DWORD>(needed);
    return ERROR_MORE_DATA;
  }

  EVP_PKEY* evp = key.key.get();
  Bn e = KeyNumber(evp, OSSL_PKEY_PARAM_RSA_E);
  if (!e || BN_num_bits(e.get()) > 32) return NTE_BAD_KEY;
  out[0] = type;
  out[1] = CUR_BLOB_VERSION;
  out[2] = out[3] = 0;
  WriteLe32(out + 4, key.algorithm);
  WriteLe32(out + kBlobHeaderLength, secret ? RSA2_MAGIC : RSA1_MAGIC);
  WriteLe32(out + kBlobHeaderLength + 4, key.bits);
  WriteLe32(out + kBlobHeaderLength + 8, static_cast<DWORD>(BN_get_word(e.get())));

  NumberWriter writer(out + kRsaBlobNumbersOffset);
  writer.Put(evp, OSSL_PKEY_PARAM_RSA_N, k);
  if (secret) {
    writer.Put(evp, OSSL_PKEY_PARAM_RSA_FACTOR1, h);
    writer.Put(evp, OSSL_PKEY_PARAM_RSA_FACTOR2, h);
    writer.Put(evp, OSSL_PKEY_PARAM_RSA_EXPONENT1, h);
    writer.Put(evp, OSSL_PKEY_PARAM_RSA_EXPONENT2, h);
    writer.Put(evp, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, h);
    writer.Put(evp, OSSL_PKEY_PARAM_RSA_D, k);
  }
  if (!writer.ok()) {
    OPENSSL_cleanse(out, needed);
    return NTE_BAD_KEY;
  }
  *length = static_cast<DWORD>(needed);
  return CRYPT_OK;
}
