#include <cstring>

#include "signature/token/token_engines.h"
#include "tests/signature/token/fixture/token_fixture.h"

namespace {

class NoModule : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    CryptoLibInit();
  }
};

TEST_F(NoModule, CommandsThatNeedAModuleAreNotReadyOnEngines2And5) {
  KeyHandle entries[2] = {};
  uint8_t buffer[16] = {};
  char name[64] = {};
  int most = 0;
  for (int engine : {EtTokenEngine, RtTokenEngine}) {
    SCOPED_TRACE(engine);
    EXPECT_EQ(Control(engine, CmdGetSlotCount), ERR_ENGINE_NOT_READY);
    EXPECT_EQ(Control(engine, CmdGetTokenName, 0, name, 64), ERR_ENGINE_NOT_READY);
    EXPECT_EQ(Control(engine, CmdListSecretKeys, entries, 2), ERR_ENGINE_NOT_READY);
    EXPECT_EQ(Control(engine, CmdListPublicKeys, entries, 2), ERR_ENGINE_NOT_READY);
    EXPECT_EQ(Control(engine, CmdDeleteKey, 12u), ERR_ENGINE_NOT_READY);
    EXPECT_EQ(Control(engine, CmdReadDataObject, "x", buffer, 16), ERR_ENGINE_NOT_READY);
    EXPECT_EQ(Control(engine, CmdWriteDataObject, "x", buffer, 16), ERR_ENGINE_NOT_READY);
    EXPECT_EQ(Control(engine, CmdDeleteDataObject, "x"), ERR_ENGINE_NOT_READY);
    EXPECT_EQ(Control(engine, CmdGetPinRetries, &most), ERR_ENGINE_NOT_READY);
    EXPECT_EQ(Control(engine, CmdIsPinFinalTry), ERR_ENGINE_NOT_READY);
    EXPECT_EQ(Control(engine, CmdIsPinLocked), ERR_ENGINE_NOT_READY);
    EXPECT_EQ(Control(engine, CmdReinitToken, 0), engine == RtTokenEngine
                                                       ? ERR_ENGINE_NOT_READY
                                                       : ERR_NOT_SUPPORTED);
    for (int command : {int{CmdWritePem}, int{CmdReadPem}, int{CmdGetKeyBits}, int{CmdUnused12}, 21}) {
      EXPECT_EQ(Control(engine, command), ERR_NOT_SUPPORTED) << command;
    }
    EXPECT_EQ(Control(engine, CmdSetPin, "1234"), 0);
    EXPECT_EQ(Control(engine, CmdSelectSlot, 1), 0);
  }
  EXPECT_EQ(most, 0);
}

TEST_F(NoModule, Engine6AnswersNothingWithoutAModule) {
  int most = 0;
  for (int command : {int{CmdSetPin}, int{CmdSetModule}, int{CmdSelectSlot}, int{CmdGetSlotCount}, int{CmdUnused12},
                      int{CmdGetPinRetries}, int{CmdReinitToken}}) {
    EXPECT_EQ(Control(IsbcTokenEngine, command, "1", &most), ERR_ENGINE_NOT_READY) << command;
  }
}

TEST_F(NoModule, KeySlotsNeedAModuleAndSecretKeysNeverMove) {
  CryptoEngine* record = EngineRecordForTesting(EtTokenEngine);
  KeyHandle secret{};
  secret.engine = EtTokenEngine;
  secret.kind = KeyKindSecret;
  secret.serial = 7;
  KeyHandle pub = secret;
  pub.kind = KeyKindPublic;
  KeyMaterial material{};
  uint8_t out[256] = {};
  const uint8_t in[4] = {1, 2, 3, 4};
  EXPECT_EQ(record->CreateKeyPair(record, &secret, &pub, 1536), ERR_BAD_LENGTH);
  EXPECT_EQ(record->CreateKeyPair(record, &secret, &pub, 1024), ERR_ENGINE_NOT_READY);
  EXPECT_EQ(record->LoadSecretKey(record, &material, &secret), ERR_ENGINE_NOT_READY);
  EXPECT_EQ(record->LoadPublicKey(record, &material, &pub), ERR_ENGINE_NOT_READY);
  EXPECT_EQ(record->SignDigestInfo(record, in, 4, out, 256, &pub), ERR_BAD_KEY);
  EXPECT_EQ(record->SignDigestInfo(record, in, 4, out, 256, &secret), ERR_ENGINE_NOT_READY);
  EXPECT_EQ(record->VerifyDigestInfo(record, out, 256, in, 4, &secret), ERR_BAD_KEY);
  EXPECT_EQ(record->VerifyDigestInfo(record, out, 256, in, 4, &pub), ERR_ENGINE_NOT_READY);
  EXPECT_EQ(record->PublicEncrypt(record, in, 4, out, 256, &pub), ERR_ENGINE_NOT_READY);
  EXPECT_EQ(record->PrivateDecrypt(record, in, 4, out, 256, &secret), ERR_ENGINE_NOT_READY);
  EXPECT_EQ(record->ExportPublicMaterial(record, &material, &pub), ERR_ENGINE_NOT_READY);
  EXPECT_EQ(record->StorePublicKey(record, &material), ERR_ENGINE_NOT_READY);
  EXPECT_EQ(record->RandomBytes(record, out, 8), ERR_ENGINE_NOT_READY);
  EXPECT_EQ(record->ExportSecretMaterial(record, &material, &secret), ERR_NOT_SUPPORTED);
  EXPECT_EQ(record->StoreSecretKey(record, &material), ERR_NOT_SUPPORTED);
  EXPECT_EQ(CloseKey(&secret), 0);
  EXPECT_EQ(secret.kind, 0);
}

struct PinCase {
  int engine;
  std::string pin;
  std::string stored;
};

TEST_F(NoModule, ThePinIsBoundedPerEngine) {
  const std::string seventy(70, 'p');
  const PinCase cases[] = {
      {EtTokenEngine, seventy, std::string(62, 'p')},
      {EtTokenEngine, std::string(62, 'q'), std::string(62, 'q')},
      {RtTokenEngine, "0123456789abcdef", "0123456789abcde"},
      {RtTokenEngine, "0123456789abcde", "0123456789abcde"},
      {RtTokenEngine, "", ""},
  };
  for (const PinCase& c : cases) {
    SCOPED_TRACE(c.pin);
    ASSERT_EQ(Control(c.engine, CmdSetPin, "previous"), 0);
    EXPECT_EQ(Control(c.engine, CmdSetPin, c.pin.c_str()), 0);
    EXPECT_EQ(TokenEngineContextForTesting(c.engine)->pin.view(), c.stored);
  }
  EXPECT_EQ(Control(EtTokenEngine, CmdSetPin, static_cast<const char*>(nullptr)), 0);
  EXPECT_TRUE(TokenEngineContextForTesting(EtTokenEngine)->pin.empty());
}

TEST_F(NoModule, ANegativeSlotIsRefusedAndKeepsTheOldSlot) {
  EXPECT_EQ(Control(EtTokenEngine, CmdSelectSlot, 3), 0);
  EXPECT_EQ(Control(EtTokenEngine, CmdSelectSlot, -1), ERR_BAD_ARGUMENT);
  EXPECT_EQ(TokenEngineContextForTesting(EtTokenEngine)->slotIndex, 3);
}

TEST_F(NoModule, ShutDownClearsThePinAndTheRecord) {
  ASSERT_EQ(Control(EtTokenEngine, CmdSetPin, "secret"), 0);
  ASSERT_EQ(Control(RtTokenEngine, CmdSetPin, "secret"), 0);
  CryptoLibDone();
  for (int engine : {EtTokenEngine, RtTokenEngine, IsbcTokenEngine}) {
    SCOPED_TRACE(engine);
    EXPECT_EQ(Control(engine, CmdIsReady), 0);
    const Pkcs11Engine* context = TokenEngineContextForTesting(engine);
    EXPECT_TRUE(context->pin.empty());
    EXPECT_EQ(context->engine, nullptr);
  }
  // Engine 2 keeps its module file for a later start; engines 5 and 6 forget theirs.
  EXPECT_EQ(TokenEngineContextForTesting(EtTokenEngine)->moduleFile, "etpkcs11.dll");
  EXPECT_TRUE(TokenEngineContextForTesting(RtTokenEngine)->moduleFile.empty());
  EXPECT_TRUE(TokenEngineContextForTesting(IsbcTokenEngine)->moduleFile.empty());
}

}  // namespace
