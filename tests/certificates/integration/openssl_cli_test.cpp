#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "certificates/keylib.h"
#include "tests/certificates/integration/run_command.h"
#include "tests/certificates/keylib_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using keylib_test::Quote;
using keylib_test::RunCommand;

// One set of files made through libkeylib, read back by the openssl tool.
class OpensslCliTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    folder_ = dir_->file("dealer1");
    std::filesystem::create_directory(folder_);
    std::string error;
    ASSERT_TRUE(Keylib::createKey(folder_.c_str(), error, keylib_test::MakeRequest(),
                                  "key-secret", "pfx-secret", Keylib::Bits2048, 6))
        << error;
  }
  static void TearDownTestSuite() { delete dir_; }

  static std::string File(const char* suffix) { return Quote(folder_ + "/dealer1" + suffix); }

  static TempDir* dir_;
  static std::string folder_;
};
TempDir* OpensslCliTest::dir_ = nullptr;
std::string OpensslCliTest::folder_;

TEST_F(OpensslCliTest, CertificateReadsAsTheRequestedSelfSignedCa) {
  const auto text = RunCommand("openssl x509 -noout -text -in " + File("_certificate.pem"));
  ASSERT_EQ(text.status, 0) << text.output;
  for (const char* expected :
       {"Version: 3 (0x2)", "Serial Number: 5 (0x5)",
        "Signature Algorithm: sha256WithRSAEncryption", "Public-Key: (2048 bit)",
        "Exponent: 65537 (0x10001)", "X509v3 Subject Key Identifier",
        "X509v3 Basic Constraints: \n                CA:TRUE, pathlen:0"}) {
    EXPECT_NE(text.output.find(expected), std::string::npos) << expected;
  }
  EXPECT_EQ(text.output.find("Authority Key Identifier"), std::string::npos);
  EXPECT_EQ(text.output.find("critical"), std::string::npos);

  const auto names = RunCommand("openssl x509 -noout -subject -issuer "
                                "-nameopt utf8,sep_comma_plus_space,sname -in " +
                                File("_certificate.pem"));
  ASSERT_EQ(names.status, 0) << names.output;
  const std::string name =
      "C=RU, L=Moscow, O=Test Org Ltd, OU=Board of Directors, SN=Ivanov, GN=Ivan, "
      "emailAddress=dealer1@example.com, street=Testovaya ul., 12, ST=77 Moscow, "
      "title=Director, description=OGRN 1234567890123, CN=dealer1";
  EXPECT_EQ(names.output, "subject=" + name + "\nissuer=" + name + "\n");
}

TEST_F(OpensslCliTest, CertificateVerifiesAgainstItself) {
  const auto verify = RunCommand("openssl verify -CAfile " + File("_certificate.pem") + " " +
                                 File("_certificate.pem"));
  EXPECT_EQ(verify.status, 0) << verify.output;
  EXPECT_NE(verify.output.find(": OK"), std::string::npos) << verify.output;
}

TEST_F(OpensslCliTest, PrivateKeyOpensWithItsPasswordOnlyAndMatchesTheCertificate) {
  const auto publicFromKey =
      RunCommand("openssl pkey -pubout -passin pass:key-secret -in " + File("_private_key.pem"));
  ASSERT_EQ(publicFromKey.status, 0) << publicFromKey.output;
  const auto publicFromCertificate =
      RunCommand("openssl x509 -noout -pubkey -in " + File("_certificate.pem"));
  ASSERT_EQ(publicFromCertificate.status, 0) << publicFromCertificate.output;
  EXPECT_EQ(publicFromKey.output, publicFromCertificate.output);

  const auto wrong =
      RunCommand("openssl pkey -noout -passin pass:key-secreT -in " + File("_private_key.pem"));
  EXPECT_NE(wrong.status, 0) << wrong.output;
}

TEST_F(OpensslCliTest, Pkcs12InfoShowsTheAlgorithmsAndTheFriendlyName) {
  const auto info = RunCommand("openssl pkcs12 -info -nokeys -passin pass:pfx-secret -in " +
                               File("_certificate.pfx"));
  ASSERT_EQ(info.status, 0) << info.output;
  for (const char* expected :
       {"MAC: sha1, Iteration 2048",
        "PKCS7 Encrypted data: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048",
        "Shrouded Keybag: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048",
        "friendlyName: dealer1[5]"}) {
    EXPECT_NE(info.output.find(expected), std::string::npos) << expected << "\n" << info.output;
  }

  // The key inside is the private key of the PEM file.
  const auto keyInside = RunCommand("openssl pkcs12 -nocerts -nodes -passin pass:pfx-secret -in " +
                                    File("_certificate.pfx") + " | openssl pkey -pubout");
  const auto keyOutside =
      RunCommand("openssl pkey -pubout -passin pass:key-secret -in " + File("_private_key.pem"));
  ASSERT_EQ(keyInside.status, 0) << keyInside.output;
  EXPECT_EQ(keyInside.output, keyOutside.output);

  const auto wrong = RunCommand("openssl pkcs12 -info -noout -passin pass:pfx-secreT -in " +
                                File("_certificate.pfx"));
  EXPECT_NE(wrong.status, 0) << wrong.output;
}

}  // namespace
