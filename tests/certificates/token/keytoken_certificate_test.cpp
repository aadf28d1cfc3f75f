// The certificate the token signs: its signature, how it verifies, and the fallback to
// SHA-1 when the token cannot make or check a SHA-256 signature.
#include <openssl/objects.h>

#include "tests/certificates/integration/run_command.h"
#include "tests/certificates/token/keytoken_fixture.h"

namespace keytoken_test {
namespace {

const std::vector<unsigned char> kSha256DigestInfo = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60,
                                                      0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                                      0x01, 0x05, 0x00, 0x04, 0x20};

// The self-signed certificate as its own trust anchor; -check_ss_sig has the anchor's
// own signature checked too.
int OpensslVerify(const std::string& pem) {
  using keylib_test::Quote;
  return keylib_test::RunCommand("openssl verify -check_ss_sig -CAfile " + Quote(pem) + " " +
                                 Quote(pem))
      .status;
}

int InnerSignatureNid(X509* certificate) {
  return OBJ_obj2nid(X509_get0_tbs_sigalg(certificate)->algorithm);
}

class KeyTokenCertificate : public KeyTokenTest {};

struct StandardCase {
  const char* name;
  Keylib::TokenType type;
};

class KeyTokenStandardSignature : public KeyTokenTest,
                                  public ::testing::WithParamInterface<StandardCase> {};

TEST_P(KeyTokenStandardSignature, TheCertificateVerifiesAsX509) {
  InitToken("keys");
  UseModule(GetParam().type, kSoftHsmModule);
  ASSERT_EQ(Create(Name("keys"), GetParam().type), 0) << error_;
  keylib_test::X509Ptr pem = Pem();
  ASSERT_TRUE(pem);
  EXPECT_EQ(X509_get_signature_nid(pem.get()), NID_sha256WithRSAEncryption);
  EXPECT_EQ(InnerSignatureNid(pem.get()), NID_sha256WithRSAEncryption);
  EXPECT_EQ(X509_verify(pem.get(), X509_get0_pubkey(pem.get())), 1);
  EXPECT_EQ(OpensslVerify(PemPath()), 0);

  // The token signed the 51-byte DigestInfo of the to-be-signed part's SHA-256.
  std::vector<unsigned char> expected = kSha256DigestInfo;
  const std::vector<unsigned char> digest = TbsDigest(pem.get(), EVP_sha256());
  expected.insert(expected.end(), digest.begin(), digest.end());
  EXPECT_EQ(SignedData(pem.get(), X509_get0_pubkey(pem.get())), expected);
  EXPECT_EQ(expected.size(), 51u);
}

INSTANTIATE_TEST_SUITE_P(Types, KeyTokenStandardSignature,
                         ::testing::Values(StandardCase{"ETokenJaCarta", Keylib::TokenETokenJaCarta},
                                           StandardCase{"Isbc", Keylib::TokenIsbc}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyTokenCertificate, ARutokenSignsTheBareDigestWhichX509VerificationRefuses) {
  InitToken("keys");
  UseModule(Keylib::TokenRutoken, kSoftHsmModule);
  // Success means C_Verify on the token accepted the signature.
  ASSERT_EQ(Create(Name("keys"), Keylib::TokenRutoken), 0) << error_;
  keylib_test::X509Ptr pem = Pem();
  ASSERT_TRUE(pem);
  EXPECT_EQ(X509_get_signature_nid(pem.get()), NID_sha256WithRSAEncryption);
  EXPECT_EQ(SignedData(pem.get(), X509_get0_pubkey(pem.get())),
            TbsDigest(pem.get(), EVP_sha256()));
  EXPECT_NE(X509_verify(pem.get(), X509_get0_pubkey(pem.get())), 1);
  EXPECT_NE(OpensslVerify(PemPath()), 0);
}

struct FallbackCase {
  const char* name;
  const char* function;
};

class KeyTokenFallback : public KeyTokenTest,
                         public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(KeyTokenFallback, AFailedSha256AttemptIsFollowedBySha1) {
  InitToken("keys");
  ShimState& shim = Shim();
  PointModule("etpkcs11.dll", TROVAX_SHIM_MODULE);
  shim.Fail(GetParam().function, CKR_FUNCTION_FAILED, 0, 1);
  ASSERT_EQ(Create(Name("keys")), 0) << error_;
  keylib_test::X509Ptr pem = Pem();
  ASSERT_TRUE(pem);
  EXPECT_EQ(X509_get_signature_nid(pem.get()), NID_sha1WithRSAEncryption);
  EXPECT_EQ(InnerSignatureNid(pem.get()), NID_sha1WithRSAEncryption);
  EXPECT_EQ(X509_verify(pem.get(), X509_get0_pubkey(pem.get())), 1);
  const std::vector<unsigned char> signedData = SignedData(pem.get(), X509_get0_pubkey(pem.get()));
  EXPECT_EQ(signedData.size(), 35u);  // the DigestInfo of SHA-1
  // The certificate object holds the SHA-1 certificate, as the file does.
  ASSERT_EQ(shim.created.size(), 1u);
  EXPECT_EQ(shim.created[0][0].value, Der(pem.get()));
}

// Failures the shim injects at C_SignInit and C_VerifyInit leave no operation running
// in SoftHSM2; at C_Sign and C_Verify they would, unlike a token failing them itself.
INSTANTIATE_TEST_SUITE_P(Steps, KeyTokenFallback,
                         ::testing::Values(FallbackCase{"SignInit", "C_SignInit"},
                                           FallbackCase{"VerifyInit", "C_VerifyInit"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SigningFailureCase {
  const char* name;
  const char* function;
  int skip;  // the calls of the SHA-256 attempt and those of the SHA-1 one before it fails
  CK_RV rv;
  const char* message;
};

class KeyTokenSigningFails : public KeyTokenTest,
                             public ::testing::WithParamInterface<SigningFailureCase> {};

TEST_P(KeyTokenSigningFails, BothAttemptsFailedLeaveTheLastMessageAndTheKeyPair) {
  InitToken("keys");
  ShimState& shim = Shim();
  PointModule("etpkcs11.dll", TROVAX_SHIM_MODULE);
  // The SHA-256 attempt fails at C_VerifyInit; the SHA-1 attempt at the step of the case.
  shim.Fail("C_VerifyInit", CKR_KEY_HANDLE_INVALID, 0, 1);
  shim.Fail(GetParam().function, GetParam().rv, GetParam().skip);
  EXPECT_EQ(Create(Name("keys")), 1);
  EXPECT_EQ(error_, GetParam().message);
  EXPECT_FALSE(PemExists());
  EXPECT_TRUE(shim.created.empty());
  shim.failures.clear();
  auto view = View("keys");
  EXPECT_NE(view->One(CKO_PUBLIC_KEY, kLabel), CK_INVALID_HANDLE);
  EXPECT_NE(view->One(CKO_PRIVATE_KEY, kLabel), CK_INVALID_HANDLE);
  EXPECT_EQ(view->WithLabel(kLabel).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, KeyTokenSigningFails,
    ::testing::Values(
        SigningFailureCase{"SignInit", "C_SignInit", 1, CKR_KEY_FUNCTION_NOT_PERMITTED,
                           "Sign init failed\nError: 104"},
        SigningFailureCase{"SignatureSize", "C_Sign", 2, CKR_DEVICE_ERROR,
                           "Determine signature size failed\nError: 48"},
        SigningFailureCase{"Sign", "C_Sign", 3, CKR_DEVICE_ERROR, "Sign failed\nError: 48"},
        SigningFailureCase{"VerifyInit", "C_VerifyInit", 0, CKR_FUNCTION_FAILED,
                           "Sign init failed\nError: 6"},
        SigningFailureCase{"Verify", "C_Verify", 0, CKR_SIGNATURE_INVALID, "Sign verify failed"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace keytoken_test
