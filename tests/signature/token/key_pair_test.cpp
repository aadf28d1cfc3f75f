#include <cstring>

#include "signature/token/token_engines.h"
#include "tests/signature/token/fixture/token_fixture.h"
#include "tests/signature/token/fixture/token_reader.h"

namespace {

using Types = std::vector<CK_ATTRIBUTE_TYPE>;

Types TypesOf(const ShimTemplate& t) {
  Types types;
  for (const ShimAttribute& a : t) types.push_back(a.type);
  return types;
}

KeyHandle Handle(int engine, int kind, uint32_t serial, const char* userId) {
  KeyHandle h{};
  h.engine = static_cast<int16_t>(engine);
  h.kind = static_cast<int16_t>(kind);
  h.serial = serial;
  std::strncpy(h.userId, userId, sizeof(h.userId) - 1);
  return h;
}

struct FamilyCase {
  const char* name;
  int engine;
  const char* moduleName;
  Types publicTypes;
  Types privateTypes;
  bool userIdInId;  // engine 6: the user identifier in CKA_ID
  bool usage;       // sign/decrypt/verify/encrypt set
};

void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.name; }

const FamilyCase kFamilies[] = {
    {"Jcpkcs11", EtTokenEngine, "jcPKCS11-2.dll",
     {CKA_CLASS, CKA_LABEL, CKA_SUBJECT, CKA_ID, CKA_KEY_TYPE, CKA_TOKEN, CKA_PRIVATE,
      CKA_MODIFIABLE, CKA_MODULUS_BITS, CKA_PUBLIC_EXPONENT, CKA_VERIFY, CKA_ENCRYPT},
     {CKA_CLASS, CKA_LABEL, CKA_SUBJECT, CKA_ID, CKA_KEY_TYPE, CKA_TOKEN, CKA_PRIVATE,
      CKA_MODIFIABLE, CKA_SIGN, CKA_DECRYPT},
     false, true},
    {"Etpkcs11", EtTokenEngine, "etpkcs11.dll",
     {CKA_CLASS, CKA_LABEL, CKA_SUBJECT, CKA_ID, CKA_KEY_TYPE, CKA_TOKEN, CKA_PRIVATE,
      CKA_MODIFIABLE, CKA_MODULUS_BITS, CKA_PUBLIC_EXPONENT},
     {CKA_CLASS, CKA_LABEL, CKA_SUBJECT, CKA_ID, CKA_KEY_TYPE, CKA_TOKEN, CKA_PRIVATE,
      CKA_MODIFIABLE},
     false, false},
    {"Rtpkcs11", RtTokenEngine, "rtPKCS11.dll",
     {CKA_CLASS, CKA_LABEL, CKA_SUBJECT, CKA_ID, CKA_KEY_TYPE, CKA_TOKEN, CKA_PRIVATE,
      CKA_MODIFIABLE, CKA_MODULUS_BITS, CKA_PUBLIC_EXPONENT},
     {CKA_CLASS, CKA_LABEL, CKA_SUBJECT, CKA_ID, CKA_KEY_TYPE, CKA_TOKEN, CKA_PRIVATE,
      CKA_MODIFIABLE},
     false, false},
    {"Isbc", IsbcTokenEngine, "isbc_pkcs11_main.dll",
     {CKA_CLASS, CKA_LABEL, CKA_ID, CKA_KEY_TYPE, CKA_TOKEN, CKA_PRIVATE, CKA_MODIFIABLE,
      CKA_MODULUS_BITS, CKA_PUBLIC_EXPONENT, CKA_ENCRYPT, CKA_VERIFY},
     {CKA_CLASS, CKA_LABEL, CKA_ID, CKA_KEY_TYPE, CKA_TOKEN, CKA_PRIVATE, CKA_MODIFIABLE,
      CKA_DECRYPT, CKA_SIGN},
     true, true},
};

class KeyPairs : public TokenTest, public ::testing::WithParamInterface<FamilyCase> {
 protected:
  // The family's module name on the shim in front of SoftHSM2, one token, the PIN set.
  ShimState& Start() {
    InitToken("keys");
    ShimState& shim = Shim();
    PointModule(GetParam().moduleName, TROVAX_SHIM_MODULE);
    CryptoLibInit();
    EXPECT_EQ(Control(GetParam().engine, CmdGetStatus), 0);
    EXPECT_EQ(Control(GetParam().engine, CmdSetPin, kUserPin), 0);
    return shim;
  }
  CryptoEngine* record() { return EngineRecordForTesting(GetParam().engine); }
  int Generate(uint32_t serial, const char* userId, int bits = 1024) {
    KeyHandle secret = Handle(GetParam().engine, KeyKindSecret, serial, userId);
    KeyHandle pub = Handle(GetParam().engine, KeyKindPublic, serial, userId);
    return record()->CreateKeyPair(record(), &secret, &pub, bits);
  }
};

TEST_P(KeyPairs, GeneratesThePairTheTemplatesDescribe) {
  ShimState& shim = Start();
  ASSERT_EQ(Generate(123, "DEALER01"), 0);
  ASSERT_EQ(shim.generatedPublic.size(), 1u);
  EXPECT_EQ(TypesOf(shim.generatedPublic[0]), GetParam().publicTypes);
  EXPECT_EQ(TypesOf(shim.generatedPrivate[0]), GetParam().privateTypes);
  EXPECT_EQ(shim.openSessions, 0);
  EXPECT_EQ(shim.SuccessfulUserLogins(), shim.logouts);

  TokenInspector token(GetParam().engine, kUserPin);
  AttributeTemplate privateSearch, publicSearch;
  privateSearch.Ulong(CKA_CLASS, CKO_PRIVATE_KEY).Text(CKA_LABEL, "quilo123");
  publicSearch.Ulong(CKA_CLASS, CKO_PUBLIC_KEY).Text(CKA_LABEL, "quilo123");
  std::vector<CK_OBJECT_HANDLE> privateKeys = token.Find(privateSearch);
  std::vector<CK_OBJECT_HANDLE> publicKeys = token.Find(publicSearch);
  ASSERT_EQ(privateKeys.size(), 1u);
  ASSERT_EQ(publicKeys.size(), 1u);
  for (CK_OBJECT_HANDLE key : {privateKeys[0], publicKeys[0]}) {
    if (GetParam().userIdInId) {
      EXPECT_EQ(token.Text(key, CKA_ID), "DEALER01");
    } else {
      EXPECT_EQ(token.Text(key, CKA_ID), "quilo123");
      EXPECT_EQ(token.Text(key, CKA_SUBJECT), "DEALER01");
    }
    EXPECT_EQ(token.Ulong(key, CKA_KEY_TYPE), CKK_RSA);
    EXPECT_TRUE(token.Bool(key, CKA_TOKEN));
    EXPECT_FALSE(token.Bool(key, CKA_MODIFIABLE));
  }
  EXPECT_TRUE(token.Bool(privateKeys[0], CKA_PRIVATE));
  EXPECT_FALSE(token.Bool(publicKeys[0], CKA_PRIVATE));
  EXPECT_EQ(token.Ulong(publicKeys[0], CKA_MODULUS_BITS), 1024u);
  EXPECT_EQ(token.Bytes(publicKeys[0], CKA_PUBLIC_EXPONENT), (std::vector<uint8_t>{1, 0, 1}));
  if (GetParam().usage) {
    EXPECT_TRUE(token.Bool(privateKeys[0], CKA_SIGN));
    EXPECT_TRUE(token.Bool(privateKeys[0], CKA_DECRYPT));
    EXPECT_TRUE(token.Bool(publicKeys[0], CKA_VERIFY));
    EXPECT_TRUE(token.Bool(publicKeys[0], CKA_ENCRYPT));
  }
}

TEST_P(KeyPairs, GeneratingTwiceLeavesOnePairAndOddSizesAreRefused) {
  Start();
  ASSERT_EQ(Generate(77, "FIRST"), 0);
  ASSERT_EQ(Generate(77, "SECOND"), 0);
  EXPECT_EQ(Generate(77, "THIRD", 1536), ERR_BAD_LENGTH);
  EXPECT_EQ(Generate(77, "THIRD", 0), ERR_BAD_LENGTH);
  TokenInspector token(GetParam().engine, kUserPin);
  std::vector<CK_OBJECT_HANDLE> objects = token.WithLabel("quilo77");
  ASSERT_EQ(objects.size(), 2u);
  for (CK_OBJECT_HANDLE o : objects) {
    EXPECT_EQ(token.Text(o, GetParam().userIdInId ? CKA_ID : CKA_SUBJECT), "SECOND");
  }
}

TEST_P(KeyPairs, AWrongPinGeneratesNothingAndLeavesNoSession) {
  ShimState& shim = Start();
  ASSERT_EQ(Control(GetParam().engine, CmdSetPin, "wrong"), 0);
  EXPECT_EQ(Generate(5, "DEALER"), ERR_WRONG_PHRASE);
  EXPECT_EQ(shim.openSessions, 0);
  EXPECT_TRUE(shim.generatedPublic.empty());
  shim.Fail("C_GenerateKeyPair", CKR_DEVICE_ERROR);
  ASSERT_EQ(Control(GetParam().engine, CmdSetPin, kUserPin), 0);
  EXPECT_EQ(Generate(5, "DEALER"), ERR_KEYGEN_FAILED);
  EXPECT_EQ(shim.openSessions, 0);
  EXPECT_EQ(shim.SuccessfulUserLogins(), shim.logouts);
}

TEST_P(KeyPairs, LoadingAKeyFindsItAndTakesItsUserIdentifier) {
  Start();
  ASSERT_EQ(Generate(31, "LONG-USER-IDENTIFIER-25X"), 0);
  KeyMaterial material{};
  material.serial = 31;
  for (int kind : {KeyKindSecret, KeyKindPublic}) {
    SCOPED_TRACE(kind);
    KeyHandle h = Handle(GetParam().engine, kind, 31, "");
    auto load = kind == KeyKindSecret ? record()->LoadSecretKey : record()->LoadPublicKey;
    EXPECT_EQ(load(record(), &material, &h), 0);
    EXPECT_STREQ(h.userId, "LONG-USER-IDENTIFIER-25");  // 23 characters at most
    EXPECT_EQ(h.engineData, nullptr);
  }
  KeyMaterial missing{};
  missing.serial = 32;
  KeyHandle h = Handle(GetParam().engine, KeyKindSecret, 32, "");
  EXPECT_EQ(record()->LoadSecretKey(record(), &missing, &h), ERR_FILE_READ);

  // Engine 6 opens a secret key without the PIN; the others log in.
  ASSERT_EQ(Control(GetParam().engine, CmdSetPin, "wrong"), 0);
  h = Handle(GetParam().engine, KeyKindSecret, 31, "");
  EXPECT_EQ(record()->LoadSecretKey(record(), &material, &h),
            GetParam().engine == IsbcTokenEngine ? 0 : ERR_WRONG_PHRASE);
}

INSTANTIATE_TEST_SUITE_P(Families, KeyPairs, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<FamilyCase>& info) {
                           return info.param.name;
                         });

}  // namespace
