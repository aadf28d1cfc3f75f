#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstring>
#include <memory>

#include "signature/openssl_engine/openssl_slots.h"

namespace {

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

bool HasPhrase(const char* phrase) { return phrase && *phrase; }

// Supplies an empty pass phrase, so that an encrypted key read without one fails
// instead of prompting on the terminal.
int EmptyPassPhrase(char*, int, int, void*) { return 0; }

int WriteKey(BIO* bio, KeyHandle* key, const char* passPhrase) {
  RSA* rsa = static_cast<RSA*>(key->engineData);
  if (key->kind == KeyKindPublic) return PEM_write_bio_RSA_PUBKEY(bio, rsa);
  if (key->kind != KeyKindSecret) return 0;
  if (!HasPhrase(passPhrase))
    return PEM_write_bio_RSAPrivateKey(bio, rsa, nullptr, nullptr, 0, nullptr, nullptr);
  auto* phrase = reinterpret_cast<unsigned char*>(const_cast<char*>(passPhrase));
  return PEM_write_bio_RSAPrivateKey(bio, rsa, EVP_des_ede3_cbc(), phrase,
                                     static_cast<int>(std::strlen(passPhrase)), nullptr, nullptr);
}

RSA* ReadKey(BIO* bio, int kind, const char* passPhrase) {
  if (kind == KeyKindPublic) return PEM_read_bio_RSAPublicKey(bio, nullptr, EmptyPassPhrase, nullptr);
  if (kind != KeyKindSecret) return nullptr;
  if (HasPhrase(passPhrase))
    return PEM_read_bio_RSAPrivateKey(bio, nullptr, nullptr, const_cast<char*>(passPhrase));
  return PEM_read_bio_RSAPrivateKey(bio, nullptr, EmptyPassPhrase, nullptr);
}

}  // namespace

int OpensslWritePem(KeyHandle* key, const char* passPhrase, char* out, int outLength) {
  if (!key || !key->engineData || key->engine != OpensslEngine || !out || outLength <= 0)
    return ERR_BAD_KEY;
  // A secure-heap BIO: the clear private key it may hold is wiped when it goes.
  Bio bio(BIO_new(BIO_s_secmem()));
  if (!bio) return ERR_NO_MEMORY;
  if (WriteKey(bio.get(), key, passPhrase) != 1) {
    ERR_clear_error();
    return ERR_BAD_KEY;
  }
  char* text = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &text);
  if (length < 0 || length >= outLength) return ERR_NO_MEMORY;
  std::memcpy(out, text, static_cast<size_t>(length));
  out[length] = '\0';
  return 0;
}

int OpensslReadPem(KeyHandle* key, const char* passPhrase, const char* pem, int length) {
  if (!key || key->engine != OpensslEngine || !pem) return ERR_BAD_KEY;
  Bio bio(BIO_new_mem_buf(pem, length > 0 ? length : -1));
  if (!bio) return ERR_NO_MEMORY;
  RSA* rsa = ReadKey(bio.get(), key->kind, passPhrase);
  // Key material is bounded to 2048 bits: a larger key could not be exported.
  if (rsa && RSA_bits(rsa) > kMaxModulusBits) {
    RSA_free(rsa);
    rsa = nullptr;
  }
  if (!rsa) {
    ERR_clear_error();
    return ERR_BAD_KEY;
  }
  // The handle's earlier key, if it held one, is replaced.
  if (key->engineData) RSA_free(static_cast<RSA*>(key->engineData));
  key->engineData = rsa;
  return 0;
}
