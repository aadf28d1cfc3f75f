#include "signature/token/token_engines.h"
#include "tests/signature/token/fixture/token_fixture.h"

namespace {

class PinState : public TokenTest {
 protected:
  ShimState& Start(const char* moduleName) {
    InitToken("pins");
    ShimState& shim = Shim();
    PointModule(moduleName, TROVAX_SHIM_MODULE);
    CryptoLibInit();
    return shim;
  }
};

TEST_F(PinState, Engine2ReadsTheTriesFromTheVendorFeatureObject) {
  ShimState& shim = Start("etpkcs11.dll");
  int most = -5;
  EXPECT_EQ(Control(EtTokenEngine, CmdGetPinRetries, &most), ERR_NOT_SUPPORTED);
  EXPECT_EQ(most, -5);
  shim.pinTriesFeature = true;
  shim.featureTriesLeft = 2;
  shim.featureMaxTries = 15;
  EXPECT_EQ(Control(EtTokenEngine, CmdGetPinRetries, &most), 2);
  EXPECT_EQ(most, 15);
  EXPECT_TRUE(shim.logins.empty());  // no login for the PIN queries
  shim.Fail("C_GetAttributeValue", CKR_DEVICE_ERROR);
  EXPECT_EQ(Control(EtTokenEngine, CmdGetPinRetries, &most), ERR_NOT_SUPPORTED);
  EXPECT_EQ(shim.openSessions, 0);
}

TEST_F(PinState, TheTokenFlagsTellFinalTryAndLock) {
  ShimState& shim = Start("etpkcs11.dll");
  struct Case {
    CK_FLAGS flags;
    int finalTry;
    int locked;
  } cases[] = {{0, 0, 0},
               {CKF_USER_PIN_FINAL_TRY, 1, 0},
               {CKF_USER_PIN_LOCKED, 0, 1},
               {CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    shim.extraTokenFlags = c.flags;
    EXPECT_EQ(Control(EtTokenEngine, CmdIsPinFinalTry), c.finalTry);
    EXPECT_EQ(Control(EtTokenEngine, CmdIsPinLocked), c.locked);
  }
  shim.Fail("C_GetTokenInfo", CKR_DEVICE_ERROR);
  EXPECT_EQ(Control(EtTokenEngine, CmdIsPinLocked), -2);
  EXPECT_EQ(shim.openSessions, 0);
  EXPECT_TRUE(shim.logins.empty());
}

TEST_F(PinState, Engine5ReadsTheTriesFromItsVendorList) {
  ShimState& shim = Start("rtPKCS11.dll");
  shim.extendedInfo.maxUserPinTries = 10;
  shim.extendedInfo.userPinTriesLeft = 4;
  int most = 0;
  EXPECT_EQ(Control(RtTokenEngine, CmdGetPinRetries, &most), 4);
  EXPECT_EQ(most, 10);
  shim.Fail("GetTokenInfoExtended", CKR_DEVICE_ERROR);
  most = -5;
  EXPECT_EQ(Control(RtTokenEngine, CmdGetPinRetries, &most), 0);
  EXPECT_EQ(most, -5);
  shim.failures.clear();
  EXPECT_EQ(Control(RtTokenEngine, CmdSelectSlot, 4), 0);
  EXPECT_EQ(Control(RtTokenEngine, CmdGetPinRetries, &most), -1);
}

TEST_F(PinState, Engine6DoesNotTellTheTries) {
  Start(kIsbcModule);
  int most = 0;
  EXPECT_EQ(Control(IsbcTokenEngine, CmdGetPinRetries, &most), ERR_NOT_SUPPORTED);
  EXPECT_EQ(Control(IsbcTokenEngine, CmdIsPinLocked), 0);
}

}  // namespace
