// The base of the createKeyToken tests: a SoftHSM2 of the test's own (every module name
// pointing nowhere until a test points it), a fixed local time for the labels, a folder
// for the certificate file, and readers for what a call leaves behind.
#pragma once

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "certificates/atomic_file.h"
#include "certificates/keylib.h"
#include "certificates/keytoken_labels.h"
#include "tests/certificates/keylib_fixture.h"
#include "tests/certificates/token/token_view.h"
#include "tests/signature/token/fixture/token_fixture.h"

namespace keytoken_test {

// 26 March 2020, 14:05:09 local time: labels iso20200326 and quilo140509.
inline std::tm LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// The labels with the NUL they are stored with.
inline const std::string kLabel = std::string("quilo140509") + '\0';
inline const std::string kSubject = std::string("iso20200326") + '\0';

// The module names a token type loads.
inline const char* ModuleNameOf(Keylib::TokenType type) {
  switch (type) {
    case Keylib::TokenRutoken: return "rtPKCS11.dll";
    case Keylib::TokenIsbc: return "isbc_pkcs11_main.dll";
    default: return "etpkcs11.dll";
  }
}

// What the token signed: the signature value opened with the public key (PKCS#1 v1.5).
inline std::vector<unsigned char> SignedData(X509* certificate, EVP_PKEY* key) {
  const ASN1_BIT_STRING* signature = nullptr;
  X509_get0_signature(&signature, nullptr, certificate);
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
  std::vector<unsigned char> out(512);
  size_t length = out.size();
  const bool ok = context && EVP_PKEY_verify_recover_init(context) == 1 &&
                  EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1 &&
                  EVP_PKEY_verify_recover(context, out.data(), &length,
                                          ASN1_STRING_get0_data(signature),
                                          ASN1_STRING_length(signature)) == 1;
  EVP_PKEY_CTX_free(context);
  if (!ok) return {};
  out.resize(length);
  return out;
}

// The digest of the certificate's to-be-signed part as it stands.
inline std::vector<unsigned char> TbsDigest(X509* certificate, const EVP_MD* md) {
  unsigned char* der = nullptr;
  const int length = i2d_re_X509_tbs(certificate, &der);
  std::vector<unsigned char> digest(EVP_MAX_MD_SIZE);
  unsigned int digestLength = 0;
  EVP_Digest(der, static_cast<size_t>(length), digest.data(), &digestLength, md, nullptr);
  OPENSSL_free(der);
  digest.resize(digestLength);
  return digest;
}

inline std::vector<uint8_t> Der(X509* certificate) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate, &der);
  std::vector<uint8_t> out(der, der + (length > 0 ? length : 0));
  OPENSSL_free(der);
  return out;
}

class KeyTokenTest : public TokenTest {
 protected:
  void SetUp() override {
    TokenTest::SetUp();
    if (IsSkipped()) return;
    SetClock(LocalTime(2020, 3, 26, 14, 5, 9));
    folder_ = scratch_.file("dealer1");
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    Keylib::SetLocalTimeSourceForTesting({});
    Keylib::SetWriteFailureForTesting(std::nullopt);
    TokenTest::TearDown();
  }

  static void SetClock(std::tm fixed) {
    Keylib::SetLocalTimeSourceForTesting([fixed] { return fixed; });
  }

  // Points the module names of a token type at a module.
  static void UseModule(Keylib::TokenType type, const std::string& path) {
    PointModule(ModuleNameOf(type), path);
  }

  struct Signer {
    std::string tokenName;
    std::string pin;
    std::string keyLabel;
  };

  int Create(const std::string& tokenName, Keylib::TokenType type = Keylib::TokenETokenJaCarta,
             const char* pin = kUserPin, Keylib::Bits bits = Keylib::Bits1024,
             const Signer& signer = {}) {
    return Keylib::createKeyToken(folder_.c_str(), error_, keylib_test::MakeRequest(),
                                  tokenName.c_str(), type, pin, "pfx-not-read", bits,
                                  signer.tokenName.c_str(), signer.pin.c_str(),
                                  signer.keyLabel.c_str(), 6);
  }

  std::string PemPath() const { return folder_ + "/" + Keylib::getPublicKeyName(folder_); }
  keylib_test::X509Ptr Pem() const { return keylib_test::ReadPemCertificate(PemPath()); }
  bool PemExists() const { return std::filesystem::exists(PemPath()); }

  // A view of the token through SoftHSM2 itself.
  std::unique_ptr<TokenView> View(std::string_view tokenLabel, const char* pin = kUserPin) {
    return std::make_unique<TokenView>(kSoftHsmModule, tokenLabel, pin);
  }

  static std::string Name(std::string_view label) { return "SoftHSM v2\\" + std::string(label); }

  std::string folder_;
  std::string error_;
};

}  // namespace keytoken_test
