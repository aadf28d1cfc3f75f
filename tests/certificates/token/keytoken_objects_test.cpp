// The key pair and the certificate object a call leaves on the token.
#include <openssl/bn.h>
#include <openssl/core_names.h>

#include <cstring>

#include "tests/certificates/token/keytoken_fixture.h"

namespace keytoken_test {
namespace {

using Types = std::vector<CK_ATTRIBUTE_TYPE>;

std::vector<uint8_t> Ulong(CK_ULONG value) {
  std::vector<uint8_t> bytes(sizeof(value));
  std::memcpy(bytes.data(), &value, sizeof(value));
  return bytes;
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

const std::vector<uint8_t> kTrue = {CK_TRUE};
const std::vector<uint8_t> kFalse = {CK_FALSE};

std::vector<uint8_t> CertificateModulus(X509* certificate) {
  BIGNUM* n = nullptr;
  EVP_PKEY_get_bn_param(X509_get0_pubkey(certificate), OSSL_PKEY_PARAM_RSA_N, &n);
  std::vector<uint8_t> bytes(BN_num_bytes(n));
  BN_bn2bin(n, bytes.data());
  BN_free(n);
  return bytes;
}

class KeyTokenObjects : public KeyTokenTest, public ::testing::WithParamInterface<Keylib::Bits> {};

TEST_P(KeyTokenObjects, KeyPairAndCertificateCarryTheLabelsAndTheKey) {
  const CK_ULONG bits = GetParam();
  InitToken("keys");
  UseModule(Keylib::TokenETokenJaCarta, kSoftHsmModule);
  ASSERT_EQ(Create(Name("keys"), Keylib::TokenETokenJaCarta, kUserPin, GetParam()), 0) << error_;
  keylib_test::X509Ptr pem = Pem();
  ASSERT_TRUE(pem);

  auto view = View("keys");
  EXPECT_EQ(view->WithLabel(kLabel).size(), 3u);
  const CK_OBJECT_HANDLE publicKey = view->One(CKO_PUBLIC_KEY, kLabel);
  const CK_OBJECT_HANDLE privateKey = view->One(CKO_PRIVATE_KEY, kLabel);
  const CK_OBJECT_HANDLE certificate = view->One(CKO_CERTIFICATE, kLabel);
  ASSERT_NE(publicKey, CK_INVALID_HANDLE);
  ASSERT_NE(privateKey, CK_INVALID_HANDLE);
  ASSERT_NE(certificate, CK_INVALID_HANDLE);

  for (const CK_OBJECT_HANDLE key : {publicKey, privateKey}) {
    EXPECT_EQ(view->Text(key, CKA_ID), kLabel);
    EXPECT_EQ(view->Text(key, CKA_SUBJECT), kSubject);
    EXPECT_EQ(view->Ulong(key, CKA_KEY_TYPE), CKK_RSA);
    EXPECT_TRUE(view->Bool(key, CKA_TOKEN));
    EXPECT_FALSE(view->Bool(key, CKA_MODIFIABLE));
  }
  EXPECT_FALSE(view->Bool(publicKey, CKA_PRIVATE));
  EXPECT_TRUE(view->Bool(publicKey, CKA_ENCRYPT));
  EXPECT_TRUE(view->Bool(publicKey, CKA_VERIFY));
  EXPECT_EQ(view->Ulong(publicKey, CKA_MODULUS_BITS), bits);
  EXPECT_EQ(view->Bytes(publicKey, CKA_PUBLIC_EXPONENT), (std::vector<uint8_t>{1, 0, 1}));
  EXPECT_TRUE(view->Bool(privateKey, CKA_PRIVATE));
  EXPECT_TRUE(view->Bool(privateKey, CKA_SIGN));
  EXPECT_TRUE(view->Bool(privateKey, CKA_DECRYPT));

  // The certificate holds the token's key; the object holds the file's certificate.
  const std::vector<uint8_t> modulus = view->Bytes(publicKey, CKA_MODULUS);
  EXPECT_EQ(modulus.size(), bits / 8);
  EXPECT_EQ(CertificateModulus(pem.get()), modulus);
  EXPECT_EQ(view->Bytes(privateKey, CKA_MODULUS), modulus);
  EXPECT_EQ(view->Bytes(certificate, CKA_VALUE), Der(pem.get()));
  unsigned char* subject = nullptr;
  const int subjectLength = i2d_X509_NAME(X509_get_subject_name(pem.get()), &subject);
  EXPECT_EQ(view->Bytes(certificate, CKA_SUBJECT),
            std::vector<uint8_t>(subject, subject + subjectLength));
  OPENSSL_free(subject);
  EXPECT_EQ(view->Ulong(certificate, CKA_CERTIFICATE_TYPE), CKC_X_509);
  EXPECT_EQ(view->Text(certificate, CKA_ID), kLabel);
  EXPECT_TRUE(view->Bool(certificate, CKA_TOKEN));
}

INSTANTIATE_TEST_SUITE_P(Bits, KeyTokenObjects,
                         ::testing::Values(Keylib::Bits1024, Keylib::Bits2048));

Types TypesOf(const ShimTemplate& t) {
  Types types;
  for (const ShimAttribute& a : t) types.push_back(a.type);
  return types;
}

std::vector<uint8_t> ValueOf(const ShimTemplate& t, CK_ATTRIBUTE_TYPE type) {
  for (const ShimAttribute& a : t) {
    if (a.type == type) return a.value;
  }
  return {};
}

TEST_F(KeyTokenObjects, TemplatesAreSentInTheirOrderWithEightByteNumbers) {
  InitToken("keys");
  ShimState& shim = Shim();
  PointModule("etpkcs11.dll", TROVAX_SHIM_MODULE);
  ASSERT_EQ(Create(Name("keys")), 0) << error_;
  ASSERT_EQ(shim.generatedPublic.size(), 1u);
  ASSERT_EQ(shim.created.size(), 1u);
  const ShimTemplate& pub = shim.generatedPublic[0];
  const ShimTemplate& priv = shim.generatedPrivate[0];
  const ShimTemplate& cert = shim.created[0];

  EXPECT_EQ(TypesOf(pub), (Types{CKA_ENCRYPT, CKA_VERIFY, CKA_CLASS, CKA_LABEL, CKA_SUBJECT,
                                 CKA_ID, CKA_KEY_TYPE, CKA_TOKEN, CKA_PRIVATE, CKA_MODIFIABLE,
                                 CKA_MODULUS_BITS, CKA_PUBLIC_EXPONENT}));
  EXPECT_EQ(TypesOf(priv), (Types{CKA_CLASS, CKA_LABEL, CKA_SUBJECT, CKA_ID, CKA_KEY_TYPE,
                                  CKA_TOKEN, CKA_PRIVATE, CKA_DECRYPT, CKA_SIGN,
                                  CKA_MODIFIABLE}));
  EXPECT_EQ(TypesOf(cert), (Types{CKA_VALUE, CKA_CLASS, CKA_CERTIFICATE_TYPE, CKA_SUBJECT,
                                  CKA_LABEL, CKA_ID, CKA_TOKEN}));

  EXPECT_EQ(ValueOf(pub, CKA_CLASS), Ulong(CKO_PUBLIC_KEY));
  EXPECT_EQ(ValueOf(pub, CKA_KEY_TYPE), Ulong(CKK_RSA));
  EXPECT_EQ(ValueOf(pub, CKA_MODULUS_BITS), Ulong(1024));
  EXPECT_EQ(ValueOf(pub, CKA_PRIVATE), kFalse);
  EXPECT_EQ(ValueOf(pub, CKA_MODIFIABLE), kFalse);
  EXPECT_EQ(ValueOf(pub, CKA_ENCRYPT), kTrue);
  EXPECT_EQ(ValueOf(priv, CKA_CLASS), Ulong(CKO_PRIVATE_KEY));
  EXPECT_EQ(ValueOf(priv, CKA_PRIVATE), kTrue);
  EXPECT_EQ(ValueOf(cert, CKA_CLASS), Ulong(CKO_CERTIFICATE));
  EXPECT_EQ(ValueOf(cert, CKA_CERTIFICATE_TYPE), Ulong(CKC_X_509));
  for (const ShimTemplate* t : {&pub, &priv, &cert}) {
    EXPECT_EQ(ValueOf(*t, CKA_LABEL), Bytes(kLabel));
    EXPECT_EQ(ValueOf(*t, CKA_ID), Bytes(kLabel));
    EXPECT_EQ(ValueOf(*t, CKA_TOKEN), kTrue);
  }
  EXPECT_EQ(ValueOf(pub, CKA_SUBJECT), Bytes(kSubject));
  EXPECT_EQ(ValueOf(priv, CKA_SUBJECT), Bytes(kSubject));
}

}  // namespace
}  // namespace keytoken_test
