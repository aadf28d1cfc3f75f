#include <gtest/gtest.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "certificates/keylib.h"
#include "certificates/keylib_steps.h"
#include "tests/certificates/keylib_fixture.h"

namespace {

using keylib_test::MakeRequest;
using keylib_test::NameEntries;
using Entries = std::vector<std::pair<std::string, std::string>>;

class X509BuilderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    key_ = Keylib::GenerateRsaKey(6, 1024, error).release();
    ASSERT_NE(key_, nullptr) << error;
  }
  static void TearDownTestSuite() { EVP_PKEY_free(key_); }

  // Builds an unsigned certificate for the suite's key.
  keylib_test::X509Ptr Build(const Keylib::cert& request, bool ok_expected = true,
                             bool noAuthorityKeyId = true) {
    X509* certificate = nullptr;
    EVP_PKEY* key = key_;
    EXPECT_EQ(Keylib::createX509(&certificate, &key, error_, request, noAuthorityKeyId),
              ok_expected)
        << error_;
    return keylib_test::X509Ptr(certificate);
  }

  static EVP_PKEY* key_;
  std::string error_;
};
EVP_PKEY* X509BuilderTest::key_ = nullptr;

TEST_F(X509BuilderTest, SelfSignedVersion3CertificateWithTheRequestedFields) {
  auto certificate = Build(MakeRequest());
  ASSERT_TRUE(certificate);
  EXPECT_EQ(X509_get_version(certificate.get()), 2);
  EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(certificate.get())), 5);
  EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(certificate.get()), key_), 1);
  EXPECT_EQ(X509_NAME_cmp(X509_get_issuer_name(certificate.get()),
                          X509_get_subject_name(certificate.get())),
            0);
  const Entries expected = {{"C", "RU"},
                            {"L", "Moscow"},
                            {"O", "Test Org Ltd"},
                            {"OU", "Board of Directors"},
                            {"SN", "Ivanov"},
                            {"GN", "Ivan"},
                            {"emailAddress", "dealer1@example.com"},
                            {"street", "Testovaya ul., 12"},
                            {"ST", "77 Moscow"},
                            {"title", "Director"},
                            {"description", "OGRN 1234567890123"},
                            {"CN", "dealer1"}};
  EXPECT_EQ(NameEntries(X509_get_subject_name(certificate.get())), expected);
  EXPECT_TRUE(error_.empty());
}

TEST_F(X509BuilderTest, ExtensionsAreSubjectKeyIdAndCaBasicConstraintsOnly) {
  for (const bool noAuthorityKeyId : {true, false}) {
    SCOPED_TRACE(noAuthorityKeyId);
    auto certificate = Build(MakeRequest(), true, noAuthorityKeyId);
    ASSERT_TRUE(certificate);
    X509* x = certificate.get();
    // The subject key identifier is the SHA-1 of the public key's bits ("hash").
    std::unique_ptr<ASN1_OCTET_STRING, void (*)(ASN1_OCTET_STRING*)> skid(
        static_cast<ASN1_OCTET_STRING*>(
            X509_get_ext_d2i(x, NID_subject_key_identifier, nullptr, nullptr)),
        ASN1_OCTET_STRING_free);
    ASSERT_TRUE(skid);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    ASSERT_EQ(X509_pubkey_digest(x, EVP_sha1(), digest, &digestLength), 1);
    ASSERT_EQ(ASN1_STRING_length(skid.get()), static_cast<int>(digestLength));
    EXPECT_EQ(memcmp(ASN1_STRING_get0_data(skid.get()), digest, digestLength), 0);

    int critical = -1;
    std::unique_ptr<BASIC_CONSTRAINTS, void (*)(BASIC_CONSTRAINTS*)> constraints(
        static_cast<BASIC_CONSTRAINTS*>(
            X509_get_ext_d2i(x, NID_basic_constraints, &critical, nullptr)),
        BASIC_CONSTRAINTS_free);
    ASSERT_TRUE(constraints);
    EXPECT_EQ(critical, 0);
    EXPECT_TRUE(constraints->ca);
    ASSERT_NE(constraints->pathlen, nullptr);
    EXPECT_EQ(ASN1_INTEGER_get(constraints->pathlen), 0);

    // Asked for or not, OpenSSL refuses the authority key identifier here.
    EXPECT_EQ(X509_get_ext_by_NID(x, NID_authority_key_identifier, -1), -1);
    EXPECT_EQ(X509_get_ext_count(x), 2);
  }
}

TEST_F(X509BuilderTest, CyrillicSubjectRoundTripsAsUtf8) {
  Keylib::cert request;
  request.subject[4] = "Иванов Иван";
  request.subject[1] = "Москва";
  auto certificate = Build(request);
  ASSERT_TRUE(certificate);
  const X509_NAME* subject = X509_get_subject_name(certificate.get());
  EXPECT_EQ(NameEntries(subject), (Entries{{"L", "Москва"}, {"CN", "Иванов Иван"}}));
  EXPECT_EQ(ASN1_STRING_type(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, 1))),
            V_ASN1_UTF8STRING);
}

TEST_F(X509BuilderTest, EmptySubjectGivesEmptyNames) {
  auto certificate = Build(Keylib::cert{});
  ASSERT_TRUE(certificate);
  EXPECT_EQ(X509_NAME_entry_count(X509_get_subject_name(certificate.get())), 0);
  EXPECT_EQ(X509_NAME_entry_count(X509_get_issuer_name(certificate.get())), 0);
}

TEST_F(X509BuilderTest, ValidityIsStoredExactly) {
  struct Case {
    int64_t notBefore;
    int64_t notAfter;
    int type;  // of the end time
  };
  const int64_t now = std::time(nullptr);
  const Case cases[] = {
      {now - 86400 * 400, now - 86400, V_ASN1_UTCTIME},  // wholly in the past
      {978307200, 2524607999, V_ASN1_UTCTIME},           // 2001-01-01 .. 2049-12-31
      {now, 2524608000, V_ASN1_GENERALIZEDTIME},         // .. 2050-01-01
      {now, 4102444800, V_ASN1_GENERALIZEDTIME},         // .. 2100-01-01
      {now, 253402300799, V_ASN1_GENERALIZEDTIME},       // .. 9999-12-31 23:59:59
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notAfter);
    Keylib::cert request = MakeRequest();
    request.notBefore = c.notBefore;
    request.notAfter = c.notAfter;
    auto certificate = Build(request);
    ASSERT_TRUE(certificate);
    EXPECT_EQ(ASN1_TIME_cmp_time_t(X509_get0_notBefore(certificate.get()), c.notBefore), 0);
    EXPECT_EQ(ASN1_TIME_cmp_time_t(X509_get0_notAfter(certificate.get()), c.notAfter), 0);
    EXPECT_EQ(ASN1_STRING_type(X509_get0_notAfter(certificate.get())), c.type);
  }
}

TEST_F(X509BuilderTest, ValidityX509CannotExpressIsRefused) {
  Keylib::cert request = MakeRequest();
  for (const int64_t notAfter : {int64_t{253402300800}, INT64_MAX}) {  // the year 10000, never
    SCOPED_TRACE(notAfter);
    error_.clear();
    request.notAfter = notAfter;
    auto certificate = Build(request, false);
    EXPECT_TRUE(certificate);  // the caller still owns and frees it
    EXPECT_EQ(error_, "Error set validity X509\n");
  }
}

TEST_F(X509BuilderTest, RefusedSubjectValuesAreReported) {
  struct Case {
    int index;
    std::string value;
    const char* message;
  };
  const Case cases[] = {
      {4, std::string(65, 'a'), "Error add name entry CN\n"},
      {4, std::string("bad\xff utf-8"), "Error add name entry CN\n"},
      {7, "иванов@example.ru", "Error add name entry emailAddress\n"},
      {0, "Russia", "Error add name entry C\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    error_.clear();
    Keylib::cert request = MakeRequest();
    request.subject[static_cast<size_t>(c.index)] = c.value;
    auto certificate = Build(request, false);
    ASSERT_TRUE(certificate);
    EXPECT_EQ(error_, c.message);
    // The other attributes are all there, in issuer and subject alike.
    EXPECT_EQ(X509_NAME_entry_count(X509_get_subject_name(certificate.get())), 11);
    EXPECT_EQ(X509_NAME_cmp(X509_get_issuer_name(certificate.get()),
                            X509_get_subject_name(certificate.get())),
              0);
  }
}

TEST_F(X509BuilderTest, LengthLimitsCountCharactersNotBytes) {
  Keylib::cert request = MakeRequest();
  std::string cyrillic;
  for (int i = 0; i < 64; ++i) cyrillic += "ж";  // 64 characters, 128 bytes
  request.subject[4] = cyrillic;
  auto certificate = Build(request);
  ASSERT_TRUE(certificate);
  EXPECT_EQ(NameEntries(X509_get_subject_name(certificate.get())).back().second, cyrillic);
}

TEST_F(X509BuilderTest, NullCertificatePointerIsRefused) {
  EVP_PKEY* key = key_;
  EXPECT_FALSE(Keylib::createX509(nullptr, &key, error_, MakeRequest(), true));
  EXPECT_EQ(error_, "Error create new X509\n");
}

}  // namespace
