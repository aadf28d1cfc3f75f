// What a call leaves behind: the module and its other users, sessions, and the key pair
// after a later step failed.
#include <dlfcn.h>

#include <cstring>

#include "signature/token/token_engines.h"
#include "tests/certificates/token/keytoken_fixture.h"

namespace keytoken_test {
namespace {

class KeyTokenRelease : public KeyTokenTest {
 protected:
  // The shim's own function list, as another user of the module in the process sees it.
  CK_FUNCTION_LIST* ShimFunctions() {
    void* handle = dlopen(TROVAX_SHIM_MODULE, RTLD_NOW | RTLD_LOCAL);
    auto get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(handle, "C_GetFunctionList"));
    CK_FUNCTION_LIST* functions = nullptr;
    if (get) get(&functions);
    dlclose(handle);  // Shim() holds the module
    return functions;
  }
};

KeyHandle Handle(int kind) {
  KeyHandle h{};
  h.engine = EtTokenEngine;
  h.kind = static_cast<int16_t>(kind);
  h.serial = 500;
  std::strcpy(h.userId, "DEALER");
  return h;
}

TEST_F(KeyTokenRelease, TheTokenEnginesKeepWorkingOnTheSameModule) {
  InitToken("keys");
  PointModule("etpkcs11.dll", kSoftHsmModule);
  CryptoLibInit();
  ASSERT_EQ(Control(EtTokenEngine, CmdSetPin, kUserPin), 0);
  ASSERT_EQ(Create(Name("keys")), 0) << error_;

  CryptoEngine* token = EngineRecordForTesting(EtTokenEngine);
  ASSERT_TRUE(token && token->ready);
  KeyHandle secret = Handle(KeyKindSecret);
  KeyHandle publicKey = Handle(KeyKindPublic);
  ASSERT_EQ(token->CreateKeyPair(token, &secret, &publicKey, 1024), 0);
  std::vector<uint8_t> info(51, 0x5A);
  uint8_t signature[256];
  EXPECT_EQ(token->SignDigestInfo(token, info.data(), 51, signature, 256, &secret), 0);
  EXPECT_EQ(token->VerifyDigestInfo(token, signature, 256, info.data(), 51, &publicKey), 0);
}

TEST_F(KeyTokenRelease, AModuleItInitialisedIsFinalisedAndAnotherUsersIsNot) {
  InitToken("keys");
  ShimState& shim = Shim();
  PointModule("etpkcs11.dll", TROVAX_SHIM_MODULE);
  ASSERT_EQ(Create(Name("keys")), 0) << error_;
  EXPECT_EQ(shim.Count("C_Initialize"), 1);
  EXPECT_EQ(shim.Count("C_Finalize"), 1);

  CK_FUNCTION_LIST* other = ShimFunctions();
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(other->C_Initialize(nullptr), CKR_OK);
  CK_SLOT_ID slots[8];
  CK_ULONG count = 8;
  ASSERT_EQ(other->C_GetSlotList(CK_TRUE, slots, &count), CKR_OK);
  CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
  ASSERT_EQ(other->C_OpenSession(slots[0], CKF_SERIAL_SESSION, nullptr, nullptr, &session),
            CKR_OK);

  SetClock(LocalTime(2020, 3, 26, 14, 5, 10));
  ASSERT_EQ(Create(Name("keys")), 0) << error_;
  EXPECT_EQ(shim.Count("C_Finalize"), 1);
  // Its session and the module's state are untouched.
  CK_SESSION_INFO info{};
  EXPECT_EQ(other->C_GetSessionInfo(session, &info), CKR_OK);
  EXPECT_TRUE(shim.closeAllSessions.empty());
  EXPECT_EQ(shim.openSessions, 1);
  EXPECT_EQ(other->C_CloseSession(session), CKR_OK);
  EXPECT_EQ(other->C_Finalize(nullptr), CKR_OK);
}

struct LateFailureCase {
  const char* name;
  const char* function;  // injected into the shim; null for none
  Keylib::Bits bits;
  const char* message;
  bool certificateFile;  // the PEM file was written before the failure
};

class KeyTokenLateFailure : public KeyTokenTest,
                            public ::testing::WithParamInterface<LateFailureCase> {};

TEST_P(KeyTokenLateFailure, LeavesResultOneTheMessageAndTheKeyPair) {
  InitToken("keys");
  ShimState& shim = Shim();
  PointModule("etpkcs11.dll", TROVAX_SHIM_MODULE);
  if (GetParam().function) shim.Fail(GetParam().function, CKR_DEVICE_MEMORY);
  EXPECT_EQ(Create(Name("keys"), Keylib::TokenETokenJaCarta, kUserPin, GetParam().bits), 1);
  EXPECT_EQ(error_, GetParam().message);
  EXPECT_EQ(PemExists(), GetParam().certificateFile);
  EXPECT_EQ(shim.openSessions, 0);
  EXPECT_EQ(shim.Count("C_Finalize"), 1);
  shim.failures.clear();
  auto view = View("keys");
  EXPECT_NE(view->One(CKO_PUBLIC_KEY, kLabel), CK_INVALID_HANDLE);
  EXPECT_NE(view->One(CKO_PRIVATE_KEY, kLabel), CK_INVALID_HANDLE);
  EXPECT_EQ(view->One(CKO_CERTIFICATE, kLabel), CK_INVALID_HANDLE);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, KeyTokenLateFailure,
    ::testing::Values(
        LateFailureCase{"PublicKeyRead", "C_GetAttributeValue", Keylib::Bits1024,
                        "Getting public key from token failed", false},
        // A 4096-bit modulus does not fit the 256 bytes offered for it.
        LateFailureCase{"ModulusTooLong", nullptr, static_cast<Keylib::Bits>(4096),
                        "Getting public key from token failed", false},
        LateFailureCase{"CertificateObject", "C_CreateObject", Keylib::Bits1024,
                        "Write cert on token failed.\nError: 49", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyTokenRelease, AFailedKeyGenerationEndsTheCall) {
  InitToken("keys");
  ShimState& shim = Shim();
  PointModule("etpkcs11.dll", TROVAX_SHIM_MODULE);
  shim.Fail("C_GenerateKeyPair", CKR_DEVICE_MEMORY);
  EXPECT_EQ(Create(Name("keys")), 1);
  EXPECT_EQ(error_, "Generation key pair on token failed");
  EXPECT_EQ(shim.Count("C_SignInit"), 0);
  EXPECT_FALSE(PemExists());
}

TEST_F(KeyTokenRelease, AnUnwritableFolderLeavesTheKeyPairOnTheToken) {
  InitToken("keys");
  UseModule(Keylib::TokenETokenJaCarta, kSoftHsmModule);
  // A folder whose parent is a regular file cannot be written, even by root.
  WriteFileBytes(scratch_.file("plain"), "x");
  folder_ = scratch_.file("plain") + "/dealer1";
  EXPECT_EQ(Create(Name("keys")), 1);
  EXPECT_EQ(error_, "Error open file: " + PemPath() + "\n");
  auto view = View("keys");
  EXPECT_EQ(view->WithLabel(kLabel).size(), 2u);
  EXPECT_EQ(view->One(CKO_CERTIFICATE, kLabel), CK_INVALID_HANDLE);
}

TEST_F(KeyTokenRelease, AFailedCertificateWriteLeavesNoFileAndNoObject) {
  InitToken("keys");
  UseModule(Keylib::TokenETokenJaCarta, kSoftHsmModule);
  Keylib::SetWriteFailureForTesting(Keylib::WriteFailure{"_certificate.pem", 10});
  EXPECT_EQ(Create(Name("keys")), 1);
  EXPECT_EQ(error_, "Error write public key\n");
  EXPECT_FALSE(PemExists());
  EXPECT_EQ(View("keys")->One(CKO_CERTIFICATE, kLabel), CK_INVALID_HANDLE);
}

}  // namespace
}  // namespace keytoken_test
