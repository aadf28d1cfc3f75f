// A SoftHSM2 token labelled "import" behind engine 2's module name, through the test
// shim (which records the calls and can fail them), with the key library started over it.
#pragma once

#include "tests/signature/token/fixture/token_fixture.h"

class ImportTokenTest : public TokenTest {
 protected:
  void SetUp() override {
    TokenTest::SetUp();
    if (IsSkipped()) return;
    InitToken("import");
    shim_ = &Shim();
    PointModule("etpkcs11.dll", TROVAX_SHIM_MODULE);
    CryptoLibInit();
  }

  ShimState* shim_ = nullptr;
};
