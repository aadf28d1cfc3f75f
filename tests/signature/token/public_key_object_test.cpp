#include <cstring>

#include "signature/token/token_engines.h"
#include "tests/signature/token/fixture/token_fixture.h"
#include "tests/signature/token/fixture/token_reader.h"

namespace {

using Types = std::vector<CK_ATTRIBUTE_TYPE>;

struct ObjectCase {
  const char* name;
  int engine;
  const char* moduleName;
  Types types;
  CK_ATTRIBUTE_TYPE userIdAttribute;
};

void PrintTo(const ObjectCase& c, std::ostream* os) { *os << c.name; }

const ObjectCase kCases[] = {
    {"Etpkcs11", EtTokenEngine, "etpkcs11.dll",
     {CKA_CLASS, CKA_KEY_TYPE, CKA_ID, CKA_SUBJECT, CKA_LABEL, CKA_TOKEN, CKA_PRIVATE,
      CKA_MODULUS, CKA_PUBLIC_EXPONENT, CKA_MODIFIABLE},
     CKA_SUBJECT},
    {"Jcpkcs11", EtTokenEngine, "jcPKCS11-2.dll",
     {CKA_CLASS, CKA_KEY_TYPE, CKA_ID, CKA_SUBJECT, CKA_LABEL, CKA_TOKEN, CKA_PRIVATE,
      CKA_MODULUS, CKA_PUBLIC_EXPONENT},
     CKA_SUBJECT},
    {"Isbc", IsbcTokenEngine, "isbc_pkcs11_main.dll",
     {CKA_CLASS, CKA_KEY_TYPE, CKA_ID, CKA_LABEL, CKA_TOKEN, CKA_PRIVATE, CKA_MODULUS,
      CKA_PUBLIC_EXPONENT, CKA_MODIFIABLE, CKA_ENCRYPT, CKA_VERIFY},
     CKA_ID},
};

// A public key stored from key material replaces whatever carried its label.
class PublicKeyObjects : public TokenTest, public ::testing::WithParamInterface<ObjectCase> {
 protected:
  void SetUp() override {
    TokenTest::SetUp();
    if (IsSkipped()) return;
    InitToken("objects");
    shim_ = &Shim();
    PointModule(GetParam().moduleName, TROVAX_SHIM_MODULE);
    CryptoLibInit();
    ASSERT_EQ(Control(GetParam().engine, CmdSetPin, kUserPin), 0);
    record_ = EngineRecordForTesting(GetParam().engine);
  }
  ShimState* shim_ = nullptr;
  CryptoEngine* record_ = nullptr;
};

TEST_P(PublicKeyObjects, StoresTheMaterialUnderItsLabel) {
  KeyMaterial material{};
  material.bits = 1024;
  material.serial = 66;
  std::strcpy(material.userId, "PEER66");
  for (int i = 128; i < 256; ++i) material.n[i] = static_cast<uint8_t>(i | 0x80);
  material.e[253] = 1;
  material.e[255] = 1;
  {
    TokenInspector token(GetParam().engine, kUserPin);
    token.CreateData("quilo66", "in the way");
  }
  const size_t before = shim_->created.size();
  ASSERT_EQ(record_->StorePublicKey(record_, &material), 0);
  ASSERT_EQ(shim_->created.size(), before + 1);
  Types types;
  for (const ShimAttribute& a : shim_->created.back()) types.push_back(a.type);
  EXPECT_EQ(types, GetParam().types);
  EXPECT_EQ(shim_->openSessions, 0);

  TokenInspector token(GetParam().engine, kUserPin);
  std::vector<CK_OBJECT_HANDLE> objects = token.WithLabel("quilo66");
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(token.Ulong(objects[0], CKA_CLASS), CKO_PUBLIC_KEY);
  EXPECT_EQ(token.Text(objects[0], GetParam().userIdAttribute), "PEER66");
  EXPECT_EQ(token.Bytes(objects[0], CKA_MODULUS),
            std::vector<uint8_t>(material.n + 128, material.n + 256));
  EXPECT_EQ(token.Bytes(objects[0], CKA_PUBLIC_EXPONENT), (std::vector<uint8_t>{1, 0, 1}));
}

TEST_P(PublicKeyObjects, A512BitKeyIsKeptOnlyByEngines2And5) {
  KeyMaterial material{};
  material.bits = 512;
  material.serial = 67;
  for (int i = 192; i < 256; ++i) material.n[i] = 0xC3;
  material.e[255] = 3;
  EXPECT_EQ(record_->StorePublicKey(record_, &material), 0);
  EXPECT_EQ(shim_->created.size(), GetParam().engine == IsbcTokenEngine ? 0u : 1u);
}

TEST_P(PublicKeyObjects, AFailedCreationIsAWriteError) {
  KeyMaterial material{};
  material.serial = 68;
  material.n[255] = 0x0B;
  material.e[255] = 3;
  shim_->Fail("C_CreateObject", CKR_DEVICE_ERROR);
  EXPECT_EQ(record_->StorePublicKey(record_, &material), ERR_FILE_WRITE);
  ASSERT_EQ(Control(GetParam().engine, CmdSetPin, "wrong"), 0);
  EXPECT_EQ(record_->StorePublicKey(record_, &material), ERR_WRONG_PHRASE);
  EXPECT_EQ(shim_->openSessions, 0);
  EXPECT_EQ(shim_->SuccessfulUserLogins(), shim_->logouts);
}

INSTANTIATE_TEST_SUITE_P(Families, PublicKeyObjects, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ObjectCase>& info) {
                           return info.param.name;
                         });

}  // namespace
