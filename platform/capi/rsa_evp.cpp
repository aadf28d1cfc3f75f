#include "platform/capi/rsa_evp.h"

#include <openssl/crypto.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <memory>

namespace {

struct CtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

int InitFor(RsaOperation operation, EVP_PKEY_CTX* ctx) {
  switch (operation) {
    case RsaOperation::SignType1: return EVP_PKEY_sign_init(ctx);
    case RsaOperation::RecoverType1: return EVP_PKEY_verify_recover_init(ctx);
    case RsaOperation::EncryptType2: return EVP_PKEY_encrypt_init(ctx);
    case RsaOperation::DecryptType2: return EVP_PKEY_decrypt_init(ctx);
  }
  return 0;
}

int Run(RsaOperation operation, EVP_PKEY_CTX* ctx, BYTE* out, size_t* outLength, const BYTE* in,
        size_t inLength) {
  switch (operation) {
    case RsaOperation::SignType1: return EVP_PKEY_sign(ctx, out, outLength, in, inLength);
    case RsaOperation::RecoverType1: return EVP_PKEY_verify_recover(ctx, out, outLength, in, inLength);
    case RsaOperation::EncryptType2: return EVP_PKEY_encrypt(ctx, out, outLength, in, inLength);
    case RsaOperation::DecryptType2: return EVP_PKEY_decrypt(ctx, out, outLength, in, inLength);
  }
  return 0;
}

}  // namespace

long RunRsaOperation(RsaOperation operation, EVP_PKEY* key, const BYTE* in, size_t inLength,
                     BYTE* out, size_t outCapacity) {
  if (!key || !out) return -1;
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!ctx || InitFor(operation, ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
    return -1;
  // No digest is set: the input is the block's data as it stands (a DigestInfo for
  // signatures).
  size_t length = outCapacity;
  if (Run(operation, ctx.get(), out, &length, in, inLength) <= 0) return -1;
  return static_cast<long>(length);
}

void ReverseBytes(BYTE* bytes, size_t length) { std::reverse(bytes, bytes + length); }

WipedBytes::WipedBytes(size_t size) : bytes_(new BYTE[size > 0 ? size : 1]()), size_(size) {}

WipedBytes::~WipedBytes() {
  OPENSSL_cleanse(bytes_, size_);
  delete[] bytes_;
}
