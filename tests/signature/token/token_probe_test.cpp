#include "signature/token/token_engines.h"
#include "tests/signature/token/fixture/token_fixture.h"

namespace {

enum ModuleKind { None, SoftHsmModule, ShimModule, ShimPlain, InitFails, NoEntry };

struct ProbeCase {
  const char* name;
  ModuleKind et;  // both names of engine 2
  ModuleKind rt;  // both names of engine 5
  ModuleKind isbc;
  int expected;   // the first of 2, 5, 6 that is ready with status 0; -1 none
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

const ProbeCase kCases[] = {
    {"NoModules", None, None, None, -1},
    {"OnlyEngine2", SoftHsmModule, None, None, EtTokenEngine},
    {"Engine2InErrorEngine5Working", InitFails, ShimModule, None, RtTokenEngine},
    {"Engine5WithoutVendorList", None, ShimPlain, None, -1},
    {"OnlyEngine6", NoEntry, None, SoftHsmModule, IsbcTokenEngine},
    {"AllWorkingEngine2First", SoftHsmModule, ShimModule, SoftHsmModule, EtTokenEngine},
    {"Engine5BeforeEngine6", None, ShimModule, SoftHsmModule, RtTokenEngine},
};

// The application shows its token page when one of the engines 2, 5 and 6, asked in
// this order, is ready with status 0.
int FirstTokenEngine() {
  for (int engine : {EtTokenEngine, RtTokenEngine, IsbcTokenEngine}) {
    if (Control(engine, CmdIsReady) == 1 && Control(engine, CmdGetStatus) == 0) return engine;
  }
  return -1;
}

class TokenProbe : public TokenTest, public ::testing::WithParamInterface<ProbeCase> {
 protected:
  // Each engine gets a module file of its own, so that no two share one instance.
  std::string PathOf(ModuleKind kind, const std::string& copyName) {
    switch (kind) {
      case SoftHsmModule: return CopyModule(kSoftHsmModule, copyName);
      case ShimModule: return TROVAX_SHIM_MODULE;
      case ShimPlain: return TROVAX_SHIM_PLAIN_MODULE;
      case InitFails: return TROVAX_STUB_INIT_FAILS_MODULE;
      case NoEntry: return TROVAX_STUB_NO_ENTRY_MODULE;
      case None: break;
    }
    return scratch_.file("absent.so");
  }
};

TEST_P(TokenProbe, FindsTheFirstEngineWithATokenLibrary) {
  InitToken("probe");
  const ProbeCase& c = GetParam();
  const std::string et = PathOf(c.et, "et.so");
  const std::string rt = PathOf(c.rt, "rt.so");
  for (const char* name : kEtModules) PointModule(name, et);
  for (const char* name : kRtModules) PointModule(name, rt);
  PointModule(kIsbcModule, PathOf(c.isbc, "isbc.so"));
  CryptoLibInit();
  EXPECT_EQ(FirstTokenEngine(), c.expected);
  if (c.expected > 0) EXPECT_EQ(Control(c.expected, CmdGetSlotCount), 2);
}

INSTANTIATE_TEST_SUITE_P(Setups, TokenProbe, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ProbeCase>& info) {
                           return info.param.name;
                         });

}  // namespace
