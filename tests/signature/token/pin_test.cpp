#include "signature/token/token_engines.h"
#include "tests/signature/token/fixture/token_fixture.h"

namespace {

class Pins : public TokenTest {
 protected:
  void Start(int engine, const char* moduleName, const std::string& tokenPin) {
    engine_ = engine;
    InitToken("pins", tokenPin);
    PointModule(moduleName, kSoftHsmModule);
    CryptoLibInit();
    ASSERT_EQ(Control(engine, CmdGetStatus), 0);
  }
  // An operation that logs in: the public-key list.
  int ListWith(const char* pin) {
    EXPECT_EQ(Control(engine_, CmdSetPin, pin), 0);
    KeyHandle entries[2];
    return Control(engine_, CmdListPublicKeys, entries, 2);
  }
  int engine_ = 0;
};

TEST_F(Pins, TheStoredPinLogsInAndAnyOtherIsRefused) {
  Start(EtTokenEngine, "etpkcs11.dll", kUserPin);
  EXPECT_EQ(ListWith(kUserPin), 0);
  EXPECT_EQ(ListWith("wrong"), ERR_WRONG_PHRASE);
  EXPECT_EQ(ListWith(""), ERR_WRONG_PHRASE);
  EXPECT_EQ(ListWith(kUserPin), 0);
}

TEST_F(Pins, Engine5UsesTheFirstFifteenCharacters) {
  // The shim carries the vendor list engine 5 needs.
  InitToken("pins", "0123456789abcde");
  PointModule("rtPKCS11.dll", TROVAX_SHIM_MODULE);
  CryptoLibInit();
  engine_ = RtTokenEngine;
  EXPECT_EQ(ListWith("0123456789abcdef"), 0);
  EXPECT_EQ(ListWith("0123456789abcd"), ERR_WRONG_PHRASE);
}

TEST_F(Pins, Engine2UsesTheFirstSixtyTwoCharacters) {
  const std::string pin(62, 'k');
  Start(EtTokenEngine, "etpkcs11.dll", pin);
  EXPECT_EQ(ListWith((pin + "extra").c_str()), 0);
}

TEST_F(Pins, Engine6ConvertsItsPinToWindows1251) {
  // "Пароль-1" as the token knows it: its windows-1251 bytes.
  const std::string ansi = "\xCF\xE0\xF0\xEE\xEB\xFC-1";
  const std::string utf8 = "\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C-1";
  Start(IsbcTokenEngine, kIsbcModule, ansi);
  EXPECT_EQ(ListWith(utf8.c_str()), 0);
  EXPECT_EQ(TokenEngineContextForTesting(IsbcTokenEngine)->pin.view(), ansi);
  // Given the windows-1251 bytes themselves, which are no UTF-8, the PIN is wrong.
  EXPECT_EQ(ListWith(ansi.c_str()), ERR_WRONG_PHRASE);
}

}  // namespace
