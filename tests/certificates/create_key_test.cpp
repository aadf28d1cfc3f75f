#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/file_failure_seam.h"
#include "certificates/atomic_file.h"
#include "certificates/keylib.h"
#include "certificates/keylib_steps.h"
#include "tests/certificates/keylib_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using keylib_test::FileMode;
using keylib_test::MakeRequest;

struct Inputs {
  Keylib::cert request = MakeRequest();
  std::string keyPassword = "key secret";
  bool keyPasswordNull = false;
  std::string pfxPassword = "pfx secret";
  int bits = 1024;
  int keyType = 6;  // RSA
};

class CreateKeyTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(folder_); }
  void TearDown() override { Keylib::SetWriteFailureForTesting(std::nullopt); }

  bool Run(const Inputs& in = {}) { return RunIn(folder_, in); }
  bool RunIn(const std::string& folder, const Inputs& in) {
    return Keylib::createKey(folder.c_str(), error_, in.request,
                             in.keyPasswordNull ? nullptr : in.keyPassword.c_str(),
                             in.pfxPassword.c_str(), static_cast<Keylib::Bits>(in.bits),
                             in.keyType);
  }
  std::string pfxPath() const { return folder_ + "/dealer1_certificate.pfx"; }
  std::string keyPath() const { return folder_ + "/dealer1_private_key.pem"; }
  std::string certificatePath() const { return folder_ + "/dealer1_certificate.pem"; }
  size_t FolderSize() const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder_),
                                             std::filesystem::directory_iterator()));
  }

  TempDir dir_;
  std::string folder_ = dir_.file("dealer1");
  std::string error_;
};

TEST_F(CreateKeyTest, WritesCertificateKeyAndPkcs12ThatBelongTogether) {
  error_ = "earlier text";
  ASSERT_TRUE(Run()) << error_;
  EXPECT_EQ(error_, "earlier text");  // success leaves the text alone
  EXPECT_EQ(FolderSize(), 3u);
  EXPECT_EQ(FileMode(certificatePath()), 0644);
  EXPECT_EQ(FileMode(keyPath()), 0600);
  EXPECT_EQ(FileMode(pfxPath()), 0600);

  auto certificate = keylib_test::ReadPemCertificate(certificatePath());
  ASSERT_TRUE(certificate);
  EXPECT_EQ(X509_get_signature_nid(certificate.get()), NID_sha256WithRSAEncryption);
  EXPECT_EQ(X509_verify(certificate.get(), X509_get0_pubkey(certificate.get())), 1);
  // Verifies as its own trust anchor.
  X509_STORE* store = X509_STORE_new();
  ASSERT_EQ(X509_STORE_add_cert(store, certificate.get()), 1);
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  ASSERT_EQ(X509_STORE_CTX_init(context, store, certificate.get(), nullptr), 1);
  EXPECT_EQ(X509_verify_cert(context), 1)
      << X509_verify_cert_error_string(X509_STORE_CTX_get_error(context));
  X509_STORE_CTX_free(context);
  X509_STORE_free(store);

  auto key = keylib_test::ReadPemPrivateKey(keyPath(), "key secret");
  ASSERT_TRUE(key);
  EXPECT_EQ(X509_check_private_key(certificate.get(), key.get()), 1);
  ERR_clear_error();
  EXPECT_FALSE(keylib_test::ReadPemPrivateKey(keyPath(), "key secreT"));
  EXPECT_FALSE(keylib_test::ReadPemPrivateKey(keyPath(), ""));
  ERR_clear_error();

  auto pkcs12 = keylib_test::ReadPkcs12(pfxPath());
  ASSERT_TRUE(pkcs12);
  EVP_PKEY* pfxKey = nullptr;
  X509* pfxCertificate = nullptr;
  ASSERT_EQ(PKCS12_parse(pkcs12.get(), "pfx secret", &pfxKey, &pfxCertificate, nullptr), 1);
  keylib_test::PkeyPtr pfxKeyOwner(pfxKey);
  keylib_test::X509Ptr pfxCertificateOwner(pfxCertificate);
  EXPECT_EQ(EVP_PKEY_eq(pfxKey, key.get()), 1);
  EXPECT_EQ(X509_cmp(pfxCertificate, certificate.get()), 0);
}

TEST_F(CreateKeyTest, PrivateKeyIsPkcs8UnderAes256Cbc) {
  ASSERT_TRUE(Run()) << error_;
  const std::string pem = ReadFileBytes(keyPath());
  EXPECT_EQ(pem.rfind("-----BEGIN ENCRYPTED PRIVATE KEY-----\n", 0), 0u);
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509_SIG* sealed = PEM_read_bio_PKCS8(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_NE(sealed, nullptr);
  const X509_ALGOR* algorithm = nullptr;
  X509_SIG_get0(sealed, &algorithm, nullptr);
  const ASN1_OBJECT* object = nullptr;
  X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
  ASSERT_EQ(OBJ_obj2nid(object), NID_pbes2);
  PBE2PARAM* pbes2 = static_cast<PBE2PARAM*>(
      ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter));
  ASSERT_NE(pbes2, nullptr);
  EXPECT_EQ(OBJ_obj2nid(pbes2->encryption->algorithm), NID_aes_256_cbc);
  PBE2PARAM_free(pbes2);
  X509_SIG_free(sealed);
}

TEST_F(CreateKeyTest, KeyLengthsUseExponent65537) {
  for (const int bits : {1024, 2048}) {
    SCOPED_TRACE(bits);
    Inputs in;
    in.bits = bits;
    ASSERT_TRUE(Run(in)) << error_;
    auto key = keylib_test::ReadPemPrivateKey(keyPath(), "key secret");
    ASSERT_TRUE(key);
    EXPECT_EQ(EVP_PKEY_get_bits(key.get()), bits);
    BIGNUM* exponent = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_E, &exponent), 1);
    EXPECT_EQ(BN_get_word(exponent), 65537u);
    BN_free(exponent);
  }
}

TEST_F(CreateKeyTest, EmptySubjectStillMakesEveryFile) {
  Inputs in;
  in.request.subject = {};
  ASSERT_TRUE(Run(in)) << error_;
  auto certificate = keylib_test::ReadPemCertificate(certificatePath());
  ASSERT_TRUE(certificate);
  EXPECT_EQ(X509_NAME_entry_count(X509_get_subject_name(certificate.get())), 0);
  EXPECT_EQ(X509_verify(certificate.get(), X509_get0_pubkey(certificate.get())), 1);
  EXPECT_TRUE(std::filesystem::exists(pfxPath()));
  EXPECT_TRUE(std::filesystem::exists(keyPath()));
}

TEST_F(CreateKeyTest, FilesLandWhereTheNamesSay) {
  // A folder ending in its separator: the files are named "_..." inside it.
  ASSERT_TRUE(RunIn(folder_ + "/", {})) << error_;
  for (const char* name : {"_certificate.pfx", "_private_key.pem", "_certificate.pem"}) {
    EXPECT_TRUE(std::filesystem::exists(folder_ + "/" + name)) << name;
  }
  // A folder without a separator, relative to the current directory.
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  std::filesystem::create_directory("keys");
  const bool ok = RunIn("keys", {});
  std::filesystem::current_path(previous);
  ASSERT_TRUE(ok) << error_;
  for (const char* name : {"_certificate.pfx", "_private_key.pem", "_certificate.pem"}) {
    EXPECT_TRUE(std::filesystem::exists(dir_.file("keys") + "/" + name)) << name;
  }
}

// A failure at every step of writing the three files is reported, and each file holds
// either what it held before, byte for byte, or the whole new content.
TEST_F(CreateKeyTest, AFailureAtEveryWriteStepIsReportedAndLeavesNoPartialFile) {
  const Inputs in;
  struct Output {
    std::string path;
    std::function<bool(const std::string&)> whole;
  };
  const Output outputs[] = {
      {certificatePath(),
       [](const std::string& p) { return bool(keylib_test::ReadPemCertificate(p)); }},
      {keyPath(),
       [&in](const std::string& p) {
         return bool(keylib_test::ReadPemPrivateKey(p, in.keyPassword.c_str()));
       }},
      {pfxPath(), [](const std::string& p) { return bool(keylib_test::ReadPkcs12(p)); }},
  };
  long long n = 1;
  for (; n < 100; ++n) {
    for (const Output& out : outputs) WriteFileBytes(out.path, "old " + out.path);
    error_.clear();
    FileFailureSeam seam({.failAtStep = n});
    const bool made = Run(in);
    if (!seam.Triggered()) {
      EXPECT_TRUE(made) << error_;
      break;
    }
    EXPECT_FALSE(made) << "step " << n;
    EXPECT_FALSE(error_.empty()) << "step " << n;
    for (const Output& out : outputs) {
      const std::string now = ReadFileBytes(out.path);
      EXPECT_TRUE(now == "old " + out.path || out.whole(out.path)) << out.path << ", step " << n;
    }
    EXPECT_EQ(FolderSize(), 3u) << "step " << n;  // no temporary file stays
  }
  ASSERT_LT(n, 100) << "the creation never finished";
  EXPECT_GE(n, 16);  // three files of create, write, sync, close, rename, folder sync
}

TEST_F(CreateKeyTest, UnwritableFolderFailsEveryFileStep) {
  WriteFileBytes(dir_.file("plain"), "a file, not a folder");
  const std::string folder = dir_.file("plain") + "/sub";
  EXPECT_FALSE(RunIn(folder, {}));
  // The private key's message, naming its file, replaced the PKCS#12 open message; the
  // certificate's open message was appended after it.
  EXPECT_EQ(error_, "Error open file: " + folder + "//sub_private_key.pem\n" +
                        "Error open file: " + folder + "//sub_certificate.pem\n");
}

// When signing fails, createKey goes on and writes the certificate as it stands. X509_sign
// sets the signature algorithm before it signs, so a certificate whose signature could
// not be made still encodes (with an empty signature), and both writers take it.
TEST_F(CreateKeyTest, CertificateWhoseSigningFailedIsStillWritten) {
  Keylib::cert request = MakeRequest();
  std::string error;
  keylib_test::PkeyPtr key(EVP_RSA_gen(1024));
  ASSERT_TRUE(key);
  X509* made = nullptr;
  EVP_PKEY* keyPointer = key.get();
  ASSERT_TRUE(Keylib::createX509(&made, &keyPointer, error, request, true)) << error;
  keylib_test::X509Ptr certificate(made);

  // A key without its private half cannot sign.
  unsigned char* der = nullptr;
  const int derLength = i2d_PUBKEY(key.get(), &der);
  ASSERT_GT(derLength, 0);
  const unsigned char* cursor = der;
  keylib_test::PkeyPtr publicOnly(d2i_PUBKEY(nullptr, &cursor, derLength));
  OPENSSL_free(der);
  ASSERT_TRUE(publicOnly);
  ASSERT_LE(X509_sign(certificate.get(), publicOnly.get(), EVP_sha256()), 0);
  ERR_clear_error();

  ASSERT_TRUE(Keylib::WritePkcs12File(request, "pfx secret", key.get(), certificate.get(),
                                      folder_, error_))
      << error_;
  X509* certificatePointer = certificate.get();
  ASSERT_TRUE(Keylib::writeCertificate(&certificatePointer, folder_.c_str(), error_)) << error_;
  EXPECT_EQ(error_, "");

  auto written = keylib_test::ReadPemCertificate(certificatePath());
  ASSERT_TRUE(written);
  EXPECT_EQ(X509_get_signature_nid(written.get()), NID_sha256WithRSAEncryption);
  EXPECT_NE(X509_verify(written.get(), X509_get0_pubkey(written.get())), 1);
  ERR_clear_error();
  EXPECT_EQ(keylib_test::NameEntries(X509_get_subject_name(written.get())).back(),
            std::make_pair(std::string("CN"), std::string("dealer1")));

  auto pkcs12 = keylib_test::ReadPkcs12(pfxPath());
  ASSERT_TRUE(pkcs12);
  EVP_PKEY* pfxKey = nullptr;
  X509* pfxCertificate = nullptr;
  ASSERT_EQ(PKCS12_parse(pkcs12.get(), "pfx secret", &pfxKey, &pfxCertificate, nullptr), 1);
  keylib_test::PkeyPtr pfxKeyOwner(pfxKey);
  keylib_test::X509Ptr pfxCertificateOwner(pfxCertificate);
  EXPECT_EQ(X509_cmp(pfxCertificate, written.get()), 0);
  EXPECT_EQ(EVP_PKEY_eq(pfxKey, key.get()), 1);
}

struct FailureCase {
  const char* name;
  void (*change)(Inputs&);
  std::optional<Keylib::WriteFailure> writeFailure;
  const char* message;
  bool pfxWritten;
  bool keyWritten;
  bool certificateWritten;
};

const FailureCase kFailureCases[] = {
    {"empty key password", [](Inputs& in) { in.keyPassword.clear(); }, std::nullopt,
     "Error write private key\n", true, false, true},
    {"no key password", [](Inputs& in) { in.keyPasswordNull = true; }, std::nullopt,
     "Error write private key\n", true, false, true},
    {"long common name", [](Inputs& in) { in.request.subject[4] = std::string(65, 'a'); },
     std::nullopt, "Error add name entry CN\n", true, true, true},
    {"non-ASCII e-mail", [](Inputs& in) { in.request.subject[7] = "почта@example.ru"; },
     std::nullopt, "Error add name entry emailAddress\n", true, true, true},
    {"PFX password too long", [](Inputs& in) { in.pfxPassword.assign(256, 'p'); }, std::nullopt,
     "Error PKCS12 password is too long\n", false, true, true},
    {"key type not RSA", [](Inputs& in) { in.keyType = 408; }, std::nullopt,
     "Error set rsa keygen bits\n", false, false, false},
    {"unknown key type", [](Inputs& in) { in.keyType = 0; }, std::nullopt,
     "Error create new id CTX\n", false, false, false},
    {"key too short", [](Inputs& in) { in.bits = 256; }, std::nullopt,
     "Error set rsa keygen bits\n", false, false, false},
    {"PKCS#12 write fails", [](Inputs&) {}, Keylib::WriteFailure{"_certificate.pfx", 100},
     "Error writing PKCS12 certificate\n", false, true, true},
    {"private key write fails", [](Inputs&) {}, Keylib::WriteFailure{"_private_key.pem", 0},
     "Error write private key\n", true, false, true},
    {"certificate write fails", [](Inputs&) {}, Keylib::WriteFailure{"_certificate.pem", 10},
     "Error write public key\n", true, true, false},
    // The last failing step's message is the one left.
    {"long common name, then empty key password",
     [](Inputs& in) {
       in.request.subject[4] = std::string(65, 'a');
       in.keyPassword.clear();
     },
     std::nullopt, "Error write private key\n", true, false, true},
    {"empty key password, then certificate write fails",
     [](Inputs& in) { in.keyPassword.clear(); }, Keylib::WriteFailure{"_certificate.pem", 0},
     "Error write public key\n", true, false, false},
};

TEST_F(CreateKeyTest, FailuresReportTheirMessageAndKeepWhatWasThere) {
  for (const FailureCase& c : kFailureCases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(pfxPath(), "old pfx");
    WriteFileBytes(keyPath(), "old key");
    WriteFileBytes(certificatePath(), "old certificate");
    Inputs in;
    c.change(in);
    Keylib::SetWriteFailureForTesting(c.writeFailure);
    error_.clear();
    EXPECT_FALSE(Run(in));
    Keylib::SetWriteFailureForTesting(std::nullopt);
    EXPECT_EQ(error_, c.message);
    EXPECT_EQ(ReadFileBytes(pfxPath()) != "old pfx", c.pfxWritten);
    EXPECT_EQ(ReadFileBytes(keyPath()) != "old key", c.keyWritten);
    EXPECT_EQ(ReadFileBytes(certificatePath()) != "old certificate", c.certificateWritten);
    EXPECT_EQ(FolderSize(), 3u);  // no temporary file stays behind
  }
}

}  // namespace
