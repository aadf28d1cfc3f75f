#include <set>

#include "signature/token/token_engines.h"
#include "tests/signature/token/fixture/token_fixture.h"

namespace {

class Slots : public TokenTest {
 protected:
  void Start() {
    PointModule("etpkcs11.dll", kSoftHsmModule);
    CryptoLibInit();
    ASSERT_EQ(Control(EtTokenEngine, CmdGetStatus), 0);
  }
  std::set<std::string> Names(int count) {
    std::set<std::string> names;
    for (int i = 0; i < count; ++i) {
      char name[256] = {};
      int length = Control(EtTokenEngine, CmdGetTokenName, i, name, 255);
      EXPECT_EQ(length, static_cast<int>(strlen(name)));
      names.insert(name);
    }
    return names;
  }
};

TEST_F(Slots, AnEmptySoftHsmListsItsSpareTokenAlone) {
  Start();
  EXPECT_EQ(Control(EtTokenEngine, CmdGetSlotCount), 1);
}

TEST_F(Slots, CountsEveryTokenAndSoftHsmsSpareOne) {
  InitToken("first");
  InitToken("second");
  Start();
  EXPECT_EQ(Control(EtTokenEngine, CmdGetSlotCount), 3);
}

TEST_F(Slots, NamesAreModelBackslashLabelWithoutTrailingBlanks) {
  const std::string full(32, 'L');  // fills the label field: no terminator, no blank
  InitToken("Keys");
  InitToken(full);
  Start();
  ASSERT_EQ(Control(EtTokenEngine, CmdGetSlotCount), 3);
  EXPECT_EQ(Names(3), (std::set<std::string>{"SoftHSM v2\\Keys", "SoftHSM v2\\" + full,
                                             "SoftHSM v2\\"}));
}

TEST_F(Slots, NamesAreCutToTheCallersBuffer) {
  InitToken("Keys");
  Start();
  char name[8] = "xxxxxxx";
  EXPECT_EQ(Control(EtTokenEngine, CmdGetTokenName, 0, name, 8), 7);
  EXPECT_EQ(std::string(name), "SoftHSM");
  char untouched[1] = {'x'};
  EXPECT_EQ(Control(EtTokenEngine, CmdGetTokenName, 0, untouched, 0), 0);
  EXPECT_EQ(untouched[0], 'x');
  EXPECT_EQ(Control(EtTokenEngine, CmdGetTokenName, 5, name, 8), -1);
  EXPECT_EQ(name[0], '\0');
  EXPECT_EQ(Control(EtTokenEngine, CmdGetTokenName, -1, name, 8), -1);
}

TEST_F(Slots, ASlotBeyondTheTokensMakesOperationsNotReady) {
  InitToken("Keys");
  Start();
  ASSERT_EQ(Control(EtTokenEngine, CmdSetPin, kUserPin), 0);
  EXPECT_EQ(Control(EtTokenEngine, CmdSelectSlot, 5), 0);
  KeyHandle entries[4] = {};
  EXPECT_EQ(Control(EtTokenEngine, CmdListPublicKeys, entries, 4), ERR_ENGINE_NOT_READY);
  EXPECT_EQ(Control(EtTokenEngine, CmdDeleteKey, 3u), ERR_ENGINE_NOT_READY);
  EXPECT_EQ(Control(EtTokenEngine, CmdIsPinLocked), -1);
  uint8_t random[8];
  CryptoEngine* record = EngineRecordForTesting(EtTokenEngine);
  EXPECT_EQ(record->RandomBytes(record, random, 8), ERR_ENGINE_NOT_READY);
}

}  // namespace
