#include <openssl/rsa.h>

#include "certificates/keylib_messages.h"
#include "certificates/keylib_steps.h"

namespace Keylib {

PkeyPtr GenerateRsaKey(int keyType, int bits, std::string& error) {
  PkeyCtxPtr context(EVP_PKEY_CTX_new_id(keyType, nullptr));
  if (!context) {
    error = Messages::kNewKeyContext;
    return {};
  }
  if (EVP_PKEY_keygen_init(context.get()) <= 0) {
    error = Messages::kKeygenInit;
    return {};
  }
  // Also refuses a key type that is not RSA. The public exponent stays 65537.
  if (EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), bits) <= 0) {
    error = Messages::kKeygenBits;
    return {};
  }
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_keygen(context.get(), &key) <= 0) {
    EVP_PKEY_free(key);
    error = Messages::kKeygen;
    return {};
  }
  return PkeyPtr(key);
}

}  // namespace Keylib
