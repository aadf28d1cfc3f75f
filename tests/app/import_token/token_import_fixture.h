// A SoftHSM2 token labelled "import" behind engine 2's module name, with the key library
// started over it.
#pragma once

#include "tests/signature/token/fixture/token_fixture.h"

class ImportTokenTest : public TokenTest {
 protected:
  void SetUp() override {
    TokenTest::SetUp();
    if (IsSkipped()) return;
    InitToken("import");
    PointModule("etpkcs11.dll", kSoftHsmModule);
    CryptoLibInit();
  }
};
