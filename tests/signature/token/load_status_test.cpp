#include "signature/token/token_engines.h"
#include "signature/token/token_session.h"
#include "tests/signature/token/fixture/token_fixture.h"

namespace {

class LoadStatus : public TokenTest {};

TEST_F(LoadStatus, Engine2PrefersJcpkcs11AndNeverTriesEtpkcs11) {
  PointModule("jcPKCS11-2.dll", kSoftHsmModule);
  PointModule("etpkcs11.dll", TROVAX_SHIM_MODULE);
  ShimState& et = Shim();
  CryptoLibInit();
  EXPECT_EQ(Control(EtTokenEngine, CmdIsReady), 1);
  EXPECT_EQ(Control(EtTokenEngine, CmdGetStatus), 0);
  Pkcs11Engine* context = TokenEngineContextForTesting(EtTokenEngine);
  EXPECT_EQ(context->variant, VariantJcpkcs11);
  EXPECT_EQ(context->moduleFile, "jcPKCS11-2.dll");
  EXPECT_EQ(et.Count("C_GetFunctionList"), 0);
}

// Engine 6's loading routine on a context of the caller's, apart from the engines.
TEST_F(LoadStatus, Engine6LoadsAWorkingModuleIntoAnyContext) {
  InitToken("apart");
  Pkcs11Engine context;
  ASSERT_EQ(IsbcLoadModule(context, kSoftHsmModule), ModuleLoaded);
  EXPECT_NE(context.module, nullptr);
  ASSERT_NE(context.functions, nullptr);
  EXPECT_EQ(GetTokenSlotCount(context), 2);  // SoftHSM2 lists one empty token besides
  UnloadPkcs11Module(context);
  EXPECT_EQ(context.module, nullptr);
  EXPECT_EQ(context.functions, nullptr);
}

TEST_F(LoadStatus, Engine2FallsBackToEtpkcs11) {
  PointModule("etpkcs11.dll", kSoftHsmModule);
  CryptoLibInit();
  EXPECT_EQ(Control(EtTokenEngine, CmdGetStatus), 0);
  Pkcs11Engine* context = TokenEngineContextForTesting(EtTokenEngine);
  EXPECT_EQ(context->variant, VariantEtpkcs11);
  EXPECT_EQ(context->moduleFile, "etpkcs11.dll");
}

TEST_F(LoadStatus, Engine5WithoutVendorEntryFallsBackToKtpkcs11Ecp) {
  PointModule("rtPKCS11.dll", TROVAX_SHIM_PLAIN_MODULE);
  PointModule("ktPKCS11ECP.dll", TROVAX_SHIM_MODULE);
  CryptoLibInit();
  EXPECT_EQ(Control(RtTokenEngine, CmdGetStatus), 0);
  Pkcs11Engine* context = TokenEngineContextForTesting(RtTokenEngine);
  EXPECT_EQ(context->variant, VariantKtpkcs11Ecp);
  EXPECT_EQ(context->moduleFile, "ktPKCS11ECP.dll");
  EXPECT_NE(context->extendedFunctions, nullptr);
}

TEST_F(LoadStatus, Engine5WhoseVendorListFailsHasStatus3) {
  ShimState& shim = Shim();
  shim.Fail("C_EX_GetFunctionListExtended", CKR_GENERAL_ERROR);
  PointModule("rtPKCS11.dll", TROVAX_SHIM_MODULE);
  PointModule("ktPKCS11ECP.dll", TROVAX_SHIM_MODULE);
  CryptoLibInit();
  EXPECT_EQ(Control(RtTokenEngine, CmdGetStatus), ModuleFunctionListFailed);
  EXPECT_EQ(shim.Count("C_EX_GetFunctionListExtended"), 2);
  EXPECT_EQ(Control(RtTokenEngine, CmdGetSlotCount), ERR_ENGINE_NOT_READY);
}

TEST_F(LoadStatus, Engine6LoadsItsModule) {
  InitToken("isbc");
  PointModule(kIsbcModule, kSoftHsmModule);
  CryptoLibInit();
  EXPECT_EQ(Control(IsbcTokenEngine, CmdIsReady), 1);
  EXPECT_EQ(Control(IsbcTokenEngine, CmdGetStatus), 0);
  EXPECT_EQ(Control(IsbcTokenEngine, CmdGetSlotCount), 2);
}

TEST_F(LoadStatus, AFailedInitialiseKeepsTheContextForALaterModule) {
  PointModule("rtPKCS11.dll", TROVAX_STUB_INIT_FAILS_MODULE);
  PointModule("ktPKCS11ECP.dll", TROVAX_STUB_INIT_FAILS_MODULE);
  CryptoLibInit();
  EXPECT_EQ(Control(RtTokenEngine, CmdGetStatus), ModuleInitializeFailed);
  Pkcs11Engine* context = TokenEngineContextForTesting(RtTokenEngine);
  EXPECT_EQ(context->pinLimit, 16);
  EXPECT_EQ(context->variant, VariantKtpkcs11Ecp);
  EXPECT_EQ(context->engine, EngineRecordForTesting(RtTokenEngine));

  InitToken("later");
  EXPECT_EQ(Control(RtTokenEngine, CmdSetModule, kSoftHsmModule), 0);
  EXPECT_EQ(Control(RtTokenEngine, CmdGetStatus), 0);
  EXPECT_EQ(Control(RtTokenEngine, CmdGetSlotCount), 2);
  EXPECT_EQ(Control(RtTokenEngine, CmdSetPin, "0123456789abcdef"), 0);
  EXPECT_EQ(context->pin.view(), "0123456789abcde");
}

TEST_F(LoadStatus, SetModuleOnEngine5FollowsTheNewModulesVendorList) {
  InitToken("vendor");
  ShimState& shim = Shim();
  shim.extendedInfo.maxUserPinTries = 10;
  shim.extendedInfo.userPinTriesLeft = 7;
  PointModule("rtPKCS11.dll", TROVAX_SHIM_MODULE);
  CryptoLibInit();
  int most = 0;
  EXPECT_EQ(Control(RtTokenEngine, CmdGetPinRetries, &most), 7);

  // A module without the vendor list cannot tell the tries; the old list is gone.
  EXPECT_EQ(Control(RtTokenEngine, CmdSetModule, TROVAX_SHIM_PLAIN_MODULE), 0);
  EXPECT_EQ(Control(RtTokenEngine, CmdGetStatus), 0);
  EXPECT_EQ(Control(RtTokenEngine, CmdGetPinRetries, &most), ERR_NOT_SUPPORTED);
  EXPECT_EQ(Control(RtTokenEngine, CmdReinitToken, 0), ERR_ENGINE_NOT_READY);

  EXPECT_EQ(Control(RtTokenEngine, CmdSetModule, TROVAX_SHIM_MODULE), 0);
  most = 0;
  EXPECT_EQ(Control(RtTokenEngine, CmdGetPinRetries, &most), 7);
  EXPECT_EQ(most, 10);
}

}  // namespace
