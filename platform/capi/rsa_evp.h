// RSA with PKCS#1 v1.5 padding on OpenSSL's EVP keys, for the CryptoAPI layer. Numbers
// and blocks here are big-endian; the callers turn them into CryptoAPI's little-endian
// order.
#pragma once

#include <cstddef>

#include "platform/capi/crypt_provider.h"

enum class RsaOperation {
  SignType1,     // private operation on a type-1 block of the input
  RecoverType1,  // public operation, type-1 block checked, its data out
  EncryptType2,  // type-2 block of the input, public operation
  DecryptType2,  // private operation, type-2 block checked, its data out
};

// Runs one operation; `out` has room for `outCapacity` bytes, which must be at least
// the modulus length. Returns the output length, or -1 when OpenSSL refuses.
[[nodiscard]] long RunRsaOperation(RsaOperation operation, EVP_PKEY* key, const BYTE* in,
                                   size_t inLength, BYTE* out, size_t outCapacity);

// Turns a little-endian number into a big-endian one and back.
void ReverseBytes(BYTE* bytes, size_t length);

// A buffer for key material and plaintexts, wiped when it goes.
class WipedBytes {
 public:
  explicit WipedBytes(size_t size);
  ~WipedBytes();
  WipedBytes(const WipedBytes&) = delete;
  WipedBytes& operator=(const WipedBytes&) = delete;
  BYTE* data() { return bytes_; }
  size_t size() const { return size_; }

 private:
  BYTE* bytes_;
  size_t size_;
};
