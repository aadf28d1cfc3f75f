// A certificate signed by a key on another token, named "<subject>:<time part of label>".
#include "tests/certificates/token/keytoken_fixture.h"

namespace keytoken_test {
namespace {

constexpr const char* kIssuerPin = "5555-issuer";

class KeyTokenSigner : public KeyTokenTest {
 protected:
  void SetUp() override {
    KeyTokenTest::SetUp();
    if (IsSkipped()) return;
    InitToken("issuer", kIssuerPin);
    InitToken("user");
    UseModule(Keylib::TokenETokenJaCarta, kSoftHsmModule);
    // The issuer's key pair, made here at 14:05:09: iso20200326:140509.
    ASSERT_EQ(Create(Name("issuer"), Keylib::TokenETokenJaCarta, kIssuerPin), 0) << error_;
    issuer_ = Pem();
    ASSERT_TRUE(issuer_);
    folder_ = scratch_.file("user");
    std::filesystem::create_directories(folder_);
    SetClock(LocalTime(2020, 3, 26, 14, 6, 0));
  }

  int CreateSigned(const char* keyLabel) {
    return Create(Name("user"), Keylib::TokenETokenJaCarta, kUserPin, Keylib::Bits1024,
                  Signer{Name("issuer"), kIssuerPin, keyLabel});
  }

  keylib_test::X509Ptr issuer_;
};

TEST_F(KeyTokenSigner, TheSignerKeySignsAndItsOwnPublicKeyChecksTheSignature) {
  ASSERT_EQ(CreateSigned("iso20200326:140509"), 0) << error_;
  keylib_test::X509Ptr certificate = Pem();
  ASSERT_TRUE(certificate);
  EXPECT_EQ(X509_verify(certificate.get(), X509_get0_pubkey(issuer_.get())), 1);
  EXPECT_NE(X509_verify(certificate.get(), X509_get0_pubkey(certificate.get())), 1);

  // The new key pair and its certificate object are on the user's token.
  const std::string label = std::string("quilo140600") + '\0';
  auto view = View("user");
  EXPECT_EQ(view->WithLabel(label).size(), 3u);
  const CK_OBJECT_HANDLE object = view->One(CKO_CERTIFICATE, label);
  EXPECT_EQ(view->Bytes(object, CKA_VALUE), Der(certificate.get()));
  EXPECT_EQ(view->Bytes(view->One(CKO_PUBLIC_KEY, label), CKA_PUBLIC_EXPONENT),
            (std::vector<uint8_t>{1, 0, 1}));
}

TEST_F(KeyTokenSigner, AnUnknownSignerKeyFailsWithoutANewMessage) {
  int second = 0;
  for (const char* keyLabel : {"iso20200326:140510", "iso20200326", "quilo140509", ""}) {
    SCOPED_TRACE(keyLabel);
    // Each failed call leaves its key pair, so each gets a second of its own.
    SetClock(LocalTime(2020, 3, 26, 14, 6, second++));
    error_ = "before";
    EXPECT_EQ(CreateSigned(keyLabel), 1);
    EXPECT_EQ(error_, "before");
    EXPECT_FALSE(PemExists());
  }
}

TEST_F(KeyTokenSigner, ASignerSearchThatCannotBeEndedFailsTheCall) {
  ShimState& shim = Shim();
  UseModule(Keylib::TokenETokenJaCarta, TROVAX_SHIM_MODULE);
  // The third search ends the signer's private-key search, the fourth its public-key one
  // (the first two look for the new label).
  int second = 0;
  for (int n : {3, 4}) {
    SCOPED_TRACE(n);
    SetClock(LocalTime(2020, 3, 26, 14, 7, second++));
    shim.Fail("C_FindObjectsFinal", CKR_DEVICE_ERROR, n - 1, 1);
    EXPECT_EQ(CreateSigned("iso20200326:140509"), 1);
    EXPECT_EQ(error_, "Find object init failed");
    EXPECT_FALSE(PemExists());
    EXPECT_EQ(shim.failures["C_FindObjectsFinal"].times, 0);
  }
}

TEST_F(KeyTokenSigner, AWrongSignerPinEndsTheCallWithResultOne) {
  EXPECT_EQ(Create(Name("user"), Keylib::TokenETokenJaCarta, kUserPin, Keylib::Bits1024,
                   Signer{Name("issuer"), "wrong-pin", "iso20200326:140509"}),
            1);
  EXPECT_EQ(error_, "Logging in failed.");
  EXPECT_TRUE(View("user")->WithLabel(std::string("quilo140600") + '\0').empty());
}

}  // namespace
}  // namespace keytoken_test
