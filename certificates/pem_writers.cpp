#include <openssl/pem.h>

#include <climits>
#include <cstring>

#include "certificates/keylib.h"
#include "certificates/keylib_files.h"
#include "certificates/keylib_messages.h"
#include "certificates/keylib_steps.h"

namespace Keylib {

bool WriteBioToFile(BIO* bio, AtomicFileWriter& file) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  if (size <= 0 || !data) return false;
  return file.Write(data, static_cast<size_t>(size)) && file.Commit();
}

bool writeCertificate(x509_st** certificate, const char* folder, std::string& error) {
  const std::string_view folderText = FolderText(folder);
  AtomicFileWriter file;
  if (!OpenKeylibFile(file, folderText, getPublicKeyName(std::string(folderText)),
                      kPublicFileMode, error)) {
    return false;
  }
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!certificate || !*certificate || !bio || PEM_write_bio_X509(bio.get(), *certificate) != 1 ||
      !WriteBioToFile(bio.get(), file)) {
    error = Messages::kWriteCertificate;
    return false;
  }
  return true;
}

bool writePrivateKey(evp_pkey_st** key, const char* folder, std::string& error,
                     const char* password) {
  const std::string_view folderText = FolderText(folder);
  AtomicFileWriter file;
  std::string openError;  // replaces the error text, which names the file
  if (!OpenKeylibFile(file, folderText, getPrivateKeyName(std::string(folderText)),
                      kSecretFileMode, openError)) {
    error = openError;
    return false;
  }
  // A key without a password would lie on disk in the clear (or OpenSSL would ask for
  // one on the console); refused, as OpenSSL 1.1.1 refused an empty one.
  const size_t passwordLength = password ? std::strlen(password) : 0;
  // Encrypted output still goes through wiped memory.
  BioPtr bio(BIO_new(BIO_s_secmem()));
  if (!key || !*key || passwordLength == 0 || passwordLength > INT_MAX || !bio ||
      PEM_write_bio_PrivateKey(bio.get(), *key, EVP_aes_256_cbc(),
                               reinterpret_cast<const unsigned char*>(password),
                               static_cast<int>(passwordLength), nullptr, nullptr) != 1 ||
      !WriteBioToFile(bio.get(), file)) {
    error = Messages::kWritePrivateKey;
    return false;
  }
  return true;
}

}  // namespace Keylib
