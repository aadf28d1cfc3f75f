#include <gtest/gtest.h>
#include <openssl/pkcs12.h>

#include <filesystem>
#include <memory>
#include <string>

#include "certificates/keylib.h"
#include "certificates/keylib_steps.h"
#include "tests/certificates/keylib_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using keylib_test::MakeRequest;

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(Pkcs12FriendlyName, CommonNameAndSerialCutAtACharacterBoundary) {
  struct Case {
    std::string commonName;
    int32_t serial;
    std::string expected;
  };
  const Case cases[] = {
      {"dealer1", 5, "dealer1[5]"},
      {"", 5, "[5]"},
      {"x", -7, "x[-7]"},
      {std::string(70, 'a'), 1, std::string(63, 'a')},
      {std::string(58, 'a'), 123456, std::string(58, 'a') + "[1234"},
      {Repeat("ж", 40), 1, Repeat("ж", 31)},              // 62 bytes
      {"a" + Repeat("ж", 31), 1, "a" + Repeat("ж", 31)},  // exactly 63 bytes
      {"aa" + Repeat("ж", 31), 1, "aa" + Repeat("ж", 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commonName);
    Keylib::cert request;
    request.subject[4] = c.commonName;
    request.serial = c.serial;
    EXPECT_EQ(Keylib::Pkcs12FriendlyName(request), c.expected);
  }
}

// Writes a PKCS#12 file of a fresh key and certificate into a temporary folder.
class Pkcs12WriterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    key_ = Keylib::GenerateRsaKey(6, 1024, error).release();
    ASSERT_NE(key_, nullptr) << error;
    ASSERT_TRUE(Keylib::createX509(&certificate_, &key_, error, MakeRequest(), true)) << error;
    ASSERT_GT(X509_sign(certificate_, key_, EVP_sha256()), 0);
  }
  static void TearDownTestSuite() {
    X509_free(certificate_);
    EVP_PKEY_free(key_);
  }

  bool Write(const Keylib::cert& request, const char* password) {
    return Keylib::WritePkcs12File(request, password, key_, certificate_, folder(), error_);
  }
  void SetUp() override { std::filesystem::create_directory(folder()); }
  std::string folder() const { return dir_.file("dealer1"); }
  std::string pfxPath() const { return folder() + "/dealer1_certificate.pfx"; }

  static EVP_PKEY* key_;
  static X509* certificate_;
  TempDir dir_;
  std::string error_;
};
EVP_PKEY* Pkcs12WriterTest::key_ = nullptr;
X509* Pkcs12WriterTest::certificate_ = nullptr;

// The PBE algorithm and iteration count of an encryption AlgorithmIdentifier.
std::pair<int, long> PbeOf(const X509_ALGOR* algorithm) {
  const ASN1_OBJECT* object = nullptr;
  int parameterType = 0;
  const void* parameter = nullptr;
  X509_ALGOR_get0(&object, &parameterType, &parameter, algorithm);
  long iterations = -1;
  if (parameterType == V_ASN1_SEQUENCE) {
    std::unique_ptr<PBEPARAM, void (*)(PBEPARAM*)> pbe(
        static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(
            ASN1_ITEM_rptr(PBEPARAM), algorithm->parameter)),
        PBEPARAM_free);
    if (pbe) iterations = ASN1_INTEGER_get(pbe->iter);
  }
  return {OBJ_obj2nid(object), iterations};
}

TEST_F(Pkcs12WriterTest, FileOpensWithItsPasswordAndHoldsKeyCertificateAndName) {
  ASSERT_TRUE(Write(MakeRequest(), "pfx secret")) << error_;
  EXPECT_EQ(keylib_test::FileMode(pfxPath()), 0600);
  auto pkcs12 = keylib_test::ReadPkcs12(pfxPath());
  ASSERT_TRUE(pkcs12);
  EXPECT_EQ(PKCS12_verify_mac(pkcs12.get(), "pfx secret", -1), 1);
  EXPECT_EQ(PKCS12_verify_mac(pkcs12.get(), "pfx secreT", -1), 0);

  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  ASSERT_EQ(PKCS12_parse(pkcs12.get(), "pfx secret", &key, &certificate, nullptr), 1);
  keylib_test::PkeyPtr keyOwner(key);
  keylib_test::X509Ptr certificateOwner(certificate);
  EXPECT_EQ(X509_cmp(certificate, certificate_), 0);
  EXPECT_EQ(X509_check_private_key(certificate, key), 1);
  int nameLength = 0;
  const unsigned char* name = X509_alias_get0(certificate, &nameLength);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name), nameLength), "dealer1[5]");
}

TEST_F(Pkcs12WriterTest, BagsUsePbeSha1TripleDesAndTheMacSha1With2048Iterations) {
  ASSERT_TRUE(Write(MakeRequest(), "pfx secret")) << error_;
  auto pkcs12 = keylib_test::ReadPkcs12(pfxPath());
  ASSERT_TRUE(pkcs12);

  const X509_ALGOR* macAlgorithm = nullptr;
  const ASN1_INTEGER* macIterations = nullptr;
  PKCS12_get0_mac(nullptr, &macAlgorithm, nullptr, &macIterations, pkcs12.get());
  ASSERT_NE(macAlgorithm, nullptr);
  const ASN1_OBJECT* macDigest = nullptr;
  X509_ALGOR_get0(&macDigest, nullptr, nullptr, macAlgorithm);
  EXPECT_EQ(OBJ_obj2nid(macDigest), NID_sha1);
  ASSERT_NE(macIterations, nullptr);
  EXPECT_EQ(ASN1_INTEGER_get(macIterations), 2048);

  const std::pair<int, long> expected{NID_pbe_WithSHA1And3_Key_TripleDES_CBC, 2048};
  STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(pkcs12.get());
  ASSERT_NE(safes, nullptr);
  int certificateBags = 0;
  int keyBags = 0;
  for (int i = 0; i < sk_PKCS7_num(safes); ++i) {
    PKCS7* safe = sk_PKCS7_value(safes, i);
    STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
    if (OBJ_obj2nid(safe->type) == NID_pkcs7_encrypted) {
      EXPECT_EQ(PbeOf(safe->d.encrypted->enc_data->algorithm), expected);
      bags = PKCS12_unpack_p7encdata(safe, "pfx secret", -1);
    } else {
      bags = PKCS12_unpack_p7data(safe);
    }
    ASSERT_NE(bags, nullptr);
    for (int j = 0; j < sk_PKCS12_SAFEBAG_num(bags); ++j) {
      const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, j);
      switch (PKCS12_SAFEBAG_get_nid(bag)) {
        case NID_certBag:
          ++certificateBags;
          EXPECT_EQ(OBJ_obj2nid(safe->type), NID_pkcs7_encrypted);
          break;
        case NID_pkcs8ShroudedKeyBag: {
          ++keyBags;
          const X509_ALGOR* algorithm = nullptr;
          X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algorithm, nullptr);
          EXPECT_EQ(PbeOf(algorithm), expected);
          break;
        }
        default:
          ADD_FAILURE() << "unexpected bag " << PKCS12_SAFEBAG_get_nid(bag);
      }
    }
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
  }
  sk_PKCS7_pop_free(safes, PKCS7_free);
  EXPECT_EQ(certificateBags, 1);
  EXPECT_EQ(keyBags, 1);
}

TEST_F(Pkcs12WriterTest, CyrillicFriendlyNameIsKeptAsUtf8) {
  Keylib::cert request = MakeRequest();
  request.subject[4] = "Иванов";
  ASSERT_TRUE(Write(request, "pfx")) << error_;
  auto pkcs12 = keylib_test::ReadPkcs12(pfxPath());
  ASSERT_TRUE(pkcs12);
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  ASSERT_EQ(PKCS12_parse(pkcs12.get(), "pfx", &key, &certificate, nullptr), 1);
  keylib_test::PkeyPtr keyOwner(key);
  keylib_test::X509Ptr certificateOwner(certificate);
  int nameLength = 0;
  const unsigned char* name = X509_alias_get0(certificate, &nameLength);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name), nameLength), "Иванов[5]");
}

TEST_F(Pkcs12WriterTest, PasswordsUpTo255BytesAreTakenLongerOnesRefused) {
  const std::string longest(255, 'p');
  ASSERT_TRUE(Write(MakeRequest(), longest.c_str())) << error_;
  auto pkcs12 = keylib_test::ReadPkcs12(pfxPath());
  ASSERT_TRUE(pkcs12);
  EXPECT_EQ(PKCS12_verify_mac(pkcs12.get(), longest.c_str(), -1), 1);

  const std::string before = ReadFileBytes(pfxPath());
  const std::string tooLong(256, 'p');
  EXPECT_FALSE(Write(MakeRequest(), tooLong.c_str()));
  EXPECT_EQ(error_, "Error PKCS12 password is too long\n");
  EXPECT_EQ(ReadFileBytes(pfxPath()), before);
}

}  // namespace
