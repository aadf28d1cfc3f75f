// OpenSSL as the independent RSA oracle of the hex and hybrid tests: PKCS#1 v1.5
// encryption and decryption with the test key.
#pragma once

#define OPENSSL_SUPPRESS_DEPRECATED  // the RSA_* calls by name
#include <openssl/bn.h>
#include <openssl/rsa.h>

#include <memory>
#include <vector>

#include "tests/signature/messages/messages_test_support.h"

struct RsaFree {
  void operator()(RSA* rsa) const { RSA_free(rsa); }
};
using RsaPtr = std::unique_ptr<RSA, RsaFree>;

inline RsaPtr TestKeyForOpenssl() {
  const KeyMaterial& m = TestKeyMaterial();
  RsaPtr rsa(RSA_new());
  RSA_set0_key(rsa.get(), BN_bin2bn(m.n, sizeof(m.n), nullptr),
               BN_bin2bn(m.e, sizeof(m.e), nullptr), BN_bin2bn(m.d, sizeof(m.d), nullptr));
  return rsa;
}

// The plaintext of a PKCS#1 v1.5 type-2 block; empty when OpenSSL refuses it.
inline Bytes OpensslDecrypt(const Bytes& block) {
  RsaPtr rsa = TestKeyForOpenssl();
  Bytes padded(static_cast<size_t>(RSA_size(rsa.get())), 0);
  if (block.size() > padded.size()) return {};
  std::copy(block.begin(), block.end(), padded.end() - static_cast<long>(block.size()));
  Bytes out(padded.size());
  int n = RSA_private_decrypt(static_cast<int>(padded.size()), padded.data(), out.data(),
                              rsa.get(), RSA_PKCS1_PADDING);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// A PKCS#1 v1.5 type-2 block of the plaintext under the test key.
inline Bytes OpensslEncrypt(const Bytes& plain) {
  RsaPtr rsa = TestKeyForOpenssl();
  Bytes out(static_cast<size_t>(RSA_size(rsa.get())));
  int n = RSA_public_encrypt(static_cast<int>(plain.size()), plain.data(), out.data(), rsa.get(),
                             RSA_PKCS1_PADDING);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

inline std::string ToHex(const Bytes& bytes, bool upper = false) {
  static constexpr char kLower[] = "0123456789abcdef";
  static constexpr char kUpper[] = "0123456789ABCDEF";
  const char* digits = upper ? kUpper : kLower;
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

inline Bytes FromHexText(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}
