// Helpers for the Keylib tests: a filled request, and readers for the files Keylib
// writes, through OpenSSL.
#pragma once

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "certificates/keylib.h"

namespace keylib_test {

// Valid from a minute ago for a year, so that chain checks at the current time pass.
inline Keylib::cert MakeRequest() {
  Keylib::cert request;
  request.serial = 5;
  request.notBefore = static_cast<int64_t>(std::time(nullptr)) - 60;
  request.notAfter = request.notBefore + 365 * 86400;
  request.subject = {"RU",          "Moscow",     "Test Org Ltd", "Board of Directors",
                     "dealer1",     "Ivanov",     "Ivan",         "dealer1@example.com",
                     "Testovaya ul., 12", "77 Moscow", "Director", "OGRN 1234567890123"};
  return request;
}

struct X509Deleter {
  void operator()(X509* x) const { X509_free(x); }
};
struct PkeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct Pkcs12Deleter {
  void operator()(PKCS12* p) const { PKCS12_free(p); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, Pkcs12Deleter>;

inline X509Ptr ReadPemCertificate(const std::string& path) {
  BIO* bio = BIO_new_file(path.c_str(), "r");
  if (!bio) return {};
  X509Ptr certificate(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  return certificate;
}

inline PkeyPtr ReadPemPrivateKey(const std::string& path, const char* password) {
  BIO* bio = BIO_new_file(path.c_str(), "r");
  if (!bio) return {};
  PkeyPtr key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, const_cast<char*>(password)));
  BIO_free(bio);
  return key;
}

inline Pkcs12Ptr ReadPkcs12(const std::string& path) {
  BIO* bio = BIO_new_file(path.c_str(), "rb");
  if (!bio) return {};
  Pkcs12Ptr pkcs12(d2i_PKCS12_bio(bio, nullptr));
  BIO_free(bio);
  return pkcs12;
}

// The subject as (short name, UTF-8 value) pairs in their order.
inline std::vector<std::pair<std::string, std::string>> NameEntries(const X509_NAME* name) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    const int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
    entries.emplace_back(OBJ_nid2sn(nid),
                         length >= 0 ? std::string(reinterpret_cast<char*>(utf8), length) : "");
    OPENSSL_free(utf8);
  }
  return entries;
}

inline int FileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

}  // namespace keylib_test
