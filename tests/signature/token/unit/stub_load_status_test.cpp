#include "signature/token/token_engines.h"
#include "tests/signature/token/fixture/token_fixture.h"

namespace {

struct StubCase {
  const char* name;
  const char* module;  // null: no such file
  int status;
};

void PrintTo(const StubCase& c, std::ostream* os) { *os << c.name; }

class StubLoad : public ModuleTest, public ::testing::WithParamInterface<StubCase> {
 protected:
  std::string Path() const {
    return GetParam().module ? GetParam().module : scratch_.file("absent.so");
  }
};

// Each engine is ready with the status of its last attempt, and without a module every
// command that needs one answers ERR_ENGINE_NOT_READY.
TEST_P(StubLoad, EveryEngineReportsTheStatusOfItsLastAttempt) {
  for (const char* name : kEtModules) PointModule(name, Path());
  for (const char* name : kRtModules) PointModule(name, Path());
  PointModule(kIsbcModule, Path());
  CryptoLibInit();
  for (int engine : {EtTokenEngine, RtTokenEngine, IsbcTokenEngine}) {
    SCOPED_TRACE(engine);
    EXPECT_EQ(Control(engine, CmdIsReady), 1);
    EXPECT_EQ(Control(engine, CmdGetStatus), GetParam().status);
    EXPECT_EQ(Control(engine, CmdGetSlotCount), ERR_ENGINE_NOT_READY);
    Pkcs11Engine* context = TokenEngineContextForTesting(engine);
    EXPECT_EQ(context->module, nullptr);
    EXPECT_EQ(context->functions, nullptr);
    EXPECT_EQ(context->extendedFunctions, nullptr);
  }
  EXPECT_EQ(TokenEngineContextForTesting(EtTokenEngine)->moduleFile, "etpkcs11.dll");
  EXPECT_EQ(TokenEngineContextForTesting(EtTokenEngine)->variant, VariantEtpkcs11);
  EXPECT_EQ(TokenEngineContextForTesting(RtTokenEngine)->moduleFile, "ktPKCS11ECP.dll");
  EXPECT_EQ(TokenEngineContextForTesting(RtTokenEngine)->variant, VariantKtpkcs11Ecp);
  EXPECT_EQ(TokenEngineContextForTesting(IsbcTokenEngine)->moduleFile, "isbc_pkcs11_main.dll");
}

// Engine 6's routine that loads a module into a context of the caller's: the same
// statuses, and nothing of a failed module left in the context.
TEST_P(StubLoad, Engine6LoadsAModuleIntoAnyContext) {
  Pkcs11Engine context;
  context.variant = VariantIsbc;
  EXPECT_EQ(IsbcLoadModule(context, Path().c_str()), GetParam().status);
  EXPECT_EQ(context.module, nullptr);
  EXPECT_EQ(context.functions, nullptr);
  EXPECT_EQ(context.variant, VariantIsbc);
}

INSTANTIATE_TEST_SUITE_P(
    Stubs, StubLoad,
    ::testing::Values(StubCase{"Missing", nullptr, ModuleFileNotLoaded},
                      StubCase{"NoEntry", TROVAX_STUB_NO_ENTRY_MODULE, ModuleNoFunctionListEntry},
                      StubCase{"ListFails", TROVAX_STUB_LIST_FAILS_MODULE, ModuleFunctionListFailed},
                      StubCase{"InitFails", TROVAX_STUB_INIT_FAILS_MODULE, ModuleInitializeFailed}),
    [](const ::testing::TestParamInfo<StubCase>& info) { return info.param.name; });

class StubSetModule : public ModuleTest {};

TEST_F(StubSetModule, SetModuleRecordsTheNewStatusAndRefusesAnEmptyName) {
  CryptoLibInit();
  EXPECT_EQ(Control(EtTokenEngine, CmdSetModule, static_cast<const char*>(nullptr)),
            ERR_BAD_ARGUMENT);
  EXPECT_EQ(Control(EtTokenEngine, CmdSetModule, ""), ERR_BAD_ARGUMENT);
  EXPECT_EQ(Control(EtTokenEngine, CmdGetStatus), ModuleFileNotLoaded);
  EXPECT_EQ(Control(EtTokenEngine, CmdSetModule, TROVAX_STUB_LIST_FAILS_MODULE), 0);
  EXPECT_EQ(Control(EtTokenEngine, CmdGetStatus), ModuleFunctionListFailed);
  EXPECT_EQ(TokenEngineContextForTesting(EtTokenEngine)->moduleFile,
            TROVAX_STUB_LIST_FAILS_MODULE);
  EXPECT_EQ(Control(RtTokenEngine, CmdSetModule, TROVAX_STUB_INIT_FAILS_MODULE), 0);
  EXPECT_EQ(Control(RtTokenEngine, CmdGetStatus), ModuleInitializeFailed);
  // Engine 6 without a module takes no command, not even a new module.
  EXPECT_EQ(Control(IsbcTokenEngine, CmdSetModule, TROVAX_STUB_INIT_FAILS_MODULE),
            ERR_ENGINE_NOT_READY);
}

// The module file name is the context's own copy, not the caller's text.
TEST_F(StubSetModule, TheModuleNameOutlivesTheCallersText) {
  CryptoLibInit();
  std::string name = TROVAX_STUB_NO_ENTRY_MODULE;
  EXPECT_EQ(Control(EtTokenEngine, CmdSetModule, name.c_str()), 0);
  name.assign(name.size(), 'x');
  EXPECT_EQ(TokenEngineContextForTesting(EtTokenEngine)->moduleFile,
            TROVAX_STUB_NO_ENTRY_MODULE);
}

TEST(IsbcRoutines, ANullOrEmptyFileIsAModuleThatCannotBeLoadedAndTheOtherRoutineSaysNo) {
  Pkcs11Engine context;
  EXPECT_EQ(IsbcLoadModule(context, nullptr), ModuleFileNotLoaded);
  EXPECT_EQ(IsbcLoadModule(context, ""), ModuleFileNotLoaded);
  EXPECT_EQ(context.module, nullptr);
  EXPECT_EQ(IsbcNotSupported(), ERR_NOT_SUPPORTED);
}

}  // namespace
