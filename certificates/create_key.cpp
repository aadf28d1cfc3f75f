#include <openssl/crypto.h>

#include "certificates/keylib.h"
#include "certificates/keylib_files.h"
#include "certificates/keylib_messages.h"
#include "certificates/keylib_steps.h"

namespace Keylib {

bool createKey(const char* folder, std::string& error, cert request, const char* keyPassword,
               const char* pfxPassword, Bits bits, int keyType) {
  OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
  OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
  OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS, nullptr);

  const std::string_view folderText = FolderText(folder);
  // Every step is tried; a step whose key or certificate is missing is skipped and
  // counts as failed.
  PkeyPtr key = GenerateRsaKey(keyType, static_cast<int>(bits), error);
  bool ok = key != nullptr;

  X509Ptr certificate;
  if (key) {
    X509* made = nullptr;
    EVP_PKEY* keyPointer = key.get();
    ok = createX509(&made, &keyPointer, error, request, true) && ok;
    certificate.reset(made);
  }
  if (certificate && key) {
    // An unsigned certificate is still written by the steps below.
    if (X509_sign(certificate.get(), key.get(), EVP_sha256()) <= 0) {
      error = Messages::kSign;
      ok = false;
    }
  }
  if (certificate && key) {
    ok = WritePkcs12File(request, pfxPassword, key.get(), certificate.get(), folderText, error) &&
         ok;
  } else {
    ok = false;
  }
  if (key) {
    EVP_PKEY* keyPointer = key.get();
    ok = writePrivateKey(&keyPointer, folder, error, keyPassword) && ok;
  } else {
    ok = false;
  }
  if (certificate) {
    X509* certificatePointer = certificate.get();
    ok = writeCertificate(&certificatePointer, folder, error) && ok;
  } else {
    ok = false;
  }
  return ok;
}

}  // namespace Keylib
