#include <cstring>
#include <functional>
#include <vector>

#include "signature/token/token_engines.h"
#include "tests/signature/token/fixture/token_fixture.h"

namespace {

// A failure at any call of an operation gives its code and leaves no session open and
// no user logged in.
struct FailureCase {
  const char* name;
  const char* failing;  // the module call that fails
  int (*operation)(CryptoEngine* record);
  int expected;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const uint8_t kInfo[] = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7,
                         0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10, 1, 2, 3, 4, 5, 6,
                         7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

KeyHandle Key(int kind) {
  KeyHandle h{};
  h.engine = EtTokenEngine;
  h.kind = static_cast<int16_t>(kind);
  h.serial = 300;
  return h;
}

int Sign(CryptoEngine* r) {
  uint8_t out[256];
  KeyHandle k = Key(KeyKindSecret);
  return r->SignDigestInfo(r, kInfo, sizeof(kInfo), out, 256, &k);
}
int Verify(CryptoEngine* r) {
  uint8_t sig[128] = {1};
  KeyHandle k = Key(KeyKindPublic);
  return r->VerifyDigestInfo(r, sig, 128, kInfo, sizeof(kInfo), &k);
}
int Encrypt(CryptoEngine* r) {
  uint8_t out[256];
  KeyHandle k = Key(KeyKindPublic);
  return r->PublicEncrypt(r, kInfo, 16, out, 256, &k);
}
int Decrypt(CryptoEngine* r) {
  uint8_t in[128] = {1}, out[256];
  KeyHandle k = Key(KeyKindSecret);
  return r->PrivateDecrypt(r, in, 128, out, 256, &k);
}
int Export(CryptoEngine* r) {
  KeyMaterial m{};
  KeyHandle k = Key(KeyKindPublic);
  return r->ExportPublicMaterial(r, &m, &k);
}
int LoadSecret(CryptoEngine* r) {
  KeyMaterial m{};
  m.serial = 300;
  KeyHandle k = Key(KeyKindSecret);
  return r->LoadSecretKey(r, &m, &k);
}
int ListKeys(CryptoEngine*) {
  KeyHandle entries[4];
  return Control(EtTokenEngine, CmdListSecretKeys, entries, 4);
}
int DeleteKey(CryptoEngine*) { return Control(EtTokenEngine, CmdDeleteKey, 300u); }
int Random(CryptoEngine* r) {
  uint8_t out[8];
  return r->RandomBytes(r, out, 8);
}

const FailureCase kCases[] = {
    {"SignLogin", "C_Login", Sign, ERR_WRONG_PHRASE},
    {"SignFind", "C_FindObjectsInit", Sign, ERR_FILE_READ},
    {"SignInit", "C_SignInit", Sign, ERR_SIGN_FAILED},
    {"Sign", "C_Sign", Sign, ERR_SIGN_FAILED},
    {"SignSession", "C_OpenSession", Sign, ERR_ENGINE_NOT_READY},
    {"SignSlots", "C_GetSlotList", Sign, ERR_ENGINE_NOT_READY},
    {"VerifyRead", "C_GetAttributeValue", Verify, ERR_FILE_READ},
    {"Verify", "C_Verify", Verify, ERR_BAD_SIGNATURE},
    {"Encrypt", "C_Encrypt", Encrypt, ERR_ENCRYPT_FAILED},
    {"EncryptLogin", "C_Login", Encrypt, ERR_WRONG_PHRASE},
    {"Decrypt", "C_Decrypt", Decrypt, ERR_DECRYPT_FAILED},
    {"DecryptInit", "C_DecryptInit", Decrypt, ERR_DECRYPT_FAILED},
    {"ExportRead", "C_GetAttributeValue", Export, ERR_FILE_READ},
    {"LoadSecretRead", "C_GetAttributeValue", LoadSecret, ERR_FILE_READ},
    {"ListLogin", "C_Login", ListKeys, ERR_WRONG_PHRASE},
    {"ListSearch", "C_FindObjectsInit", ListKeys, ERR_FILE_READ},
    {"DeleteDestroy", "C_DestroyObject", DeleteKey, -1},
    {"Random", "C_GenerateRandom", Random, 0},
};

class SessionHygiene : public TokenTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SessionHygiene, AFailureLeavesNoSessionOrLoginBehind) {
  InitToken("hygiene");
  ShimState& shim = Shim();
  PointModule("etpkcs11.dll", TROVAX_SHIM_MODULE);
  CryptoLibInit();
  ASSERT_EQ(Control(EtTokenEngine, CmdSetPin, kUserPin), 0);
  CryptoEngine* record = EngineRecordForTesting(EtTokenEngine);
  KeyHandle secret = Key(KeyKindSecret), pub = Key(KeyKindPublic);
  ASSERT_EQ(record->CreateKeyPair(record, &secret, &pub, 1024), 0);

  shim.Fail(GetParam().failing, CKR_DEVICE_ERROR);
  EXPECT_EQ(GetParam().operation(record), GetParam().expected);
  EXPECT_EQ(shim.openSessions, 0);
  EXPECT_EQ(shim.SuccessfulUserLogins(), shim.logouts);
}

INSTANTIATE_TEST_SUITE_P(Failures, SessionHygiene, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                           return info.param.name;
                         });

// A module that reports more output than the room it was given is not believed: the
// operation fails and nothing is written outside the caller's buffer.
class MisreportedLength : public TokenTest {};

TEST_F(MisreportedLength, SignEncryptAndDecryptRefuseIt) {
  InitToken("lengths");
  ShimState& shim = Shim();
  PointModule("etpkcs11.dll", TROVAX_SHIM_MODULE);
  CryptoLibInit();
  ASSERT_EQ(Control(EtTokenEngine, CmdSetPin, kUserPin), 0);
  CryptoEngine* r = EngineRecordForTesting(EtTokenEngine);
  KeyHandle secret = Key(KeyKindSecret), pub = Key(KeyKindPublic);
  ASSERT_EQ(r->CreateKeyPair(r, &secret, &pub, 1024), 0);
  uint8_t cipher[128];
  ASSERT_EQ(r->PublicEncrypt(r, kInfo, 16, cipher, 128, &pub), 0);

  // Each buffer sits inside a guarded area whose bytes must stay as they were.
  struct Guarded {
    uint8_t before[64];
    uint8_t out[128];
    uint8_t after[512];
  };
  for (CK_ULONG surplus : {CK_ULONG{1}, CK_ULONG{200}, CK_ULONG{4096}}) {
    SCOPED_TRACE(surplus);
    shim.outputLengthSurplus = surplus;
    Guarded g;
    std::memset(&g, 0xA5, sizeof(g));
    EXPECT_EQ(r->SignDigestInfo(r, kInfo, sizeof(kInfo), g.out, 128, &secret), ERR_SIGN_FAILED);
    EXPECT_EQ(r->PublicEncrypt(r, kInfo, 16, g.out, 128, &pub), ERR_ENCRYPT_FAILED);
    // The plaintext is short: only a claim beyond the modulus length shows, even to a
    // caller with room to spare.
    if (surplus > 128) {
      std::vector<uint8_t> roomy(8192, 0xA5);
      EXPECT_EQ(r->PrivateDecrypt(r, cipher, 128, roomy.data(), 8192, &secret),
                ERR_DECRYPT_FAILED);
      EXPECT_EQ(roomy, std::vector<uint8_t>(8192, 0xA5));
    }
    const std::vector<uint8_t> untouched(sizeof(g.before), 0xA5);
    EXPECT_EQ(std::vector<uint8_t>(g.before, g.before + sizeof(g.before)), untouched);
    EXPECT_EQ(std::vector<uint8_t>(g.after, g.after + sizeof(g.before)), untouched);
    EXPECT_EQ(shim.openSessions, 0);
    EXPECT_EQ(shim.SuccessfulUserLogins(), shim.logouts);
  }
  shim.outputLengthSurplus = 0;
  uint8_t out[128];
  EXPECT_EQ(r->PrivateDecrypt(r, cipher, 128, out, 128, &secret), 16);
}

}  // namespace
