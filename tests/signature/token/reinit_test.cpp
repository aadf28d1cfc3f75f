#include <set>

#include "signature/token/token_engines.h"
#include "tests/signature/token/fixture/token_fixture.h"
#include "tests/signature/token/fixture/token_reader.h"

namespace {

// Engine 5 re-initialises a token through its vendor list: on SoftHSM2 behind the shim
// the token is initialised anew with the stored PIN as both PINs and the label "zemko".
class Reinit : public TokenTest {
 protected:
  static constexpr const char* kPin = "same-pin-1";  // both PINs, as re-initialisation sets them
  ShimState& Start() {
    InitToken("left", kPin, kPin);
    InitToken("right", kPin, kPin);
    ShimState& shim = Shim();
    PointModule("rtPKCS11.dll", TROVAX_SHIM_MODULE);
    CryptoLibInit();
    EXPECT_EQ(Control(RtTokenEngine, CmdSetPin, kPin), 0);
    return shim;
  }
  std::string Name(int index) {
    char name[128] = {};
    EXPECT_GT(Control(RtTokenEngine, CmdGetTokenName, index, name, 128), 0);
    return name;
  }
};

struct ModeCase {
  CK_ULONG kind;
  CK_ULONG mode;
  CK_ULONG expected;
};

TEST_F(Reinit, ReinitialisesTheSlotAskedForAndOnlyIt) {
  ShimState& shim = Start();
  shim.extendedInfo.soLoginCount = 3;
  const std::string before0 = Name(0);
  const std::string before1 = Name(1);
  {
    TokenInspector token(RtTokenEngine, kPin, 1);
    token.CreateData("old", "object");
  }
  // The selected slot stays 0; the command names slot 1.
  ASSERT_EQ(Control(RtTokenEngine, CmdReinitToken, 1), 0);
  ASSERT_EQ(shim.reinits.size(), 1u);
  const ShimReinit& r = shim.reinits[0];
  EXPECT_EQ(r.pin, kPin);
  EXPECT_EQ(r.newUserPin, kPin);
  EXPECT_EQ(r.newSoPin, kPin);
  EXPECT_EQ(r.label, "zemko");
  EXPECT_EQ(r.params.size, sizeof(RtInitTokenParams));
  EXPECT_EQ(r.params.field1, 1u);
  EXPECT_EQ(r.params.field6, 3u);
  EXPECT_EQ(r.params.field7, 1u);
  EXPECT_EQ(r.params.field8, 1u);
  EXPECT_EQ(r.params.field9, 10u);
  EXPECT_EQ(r.params.field10, 10u);
  int soLogins = 0;
  for (const ShimLogin& l : shim.logins) soLogins += l.user == CKU_SO;
  EXPECT_EQ(soLogins, 5);
  EXPECT_EQ(shim.closeAllSessions, std::vector<CK_SLOT_ID>{r.slot});
  EXPECT_EQ(shim.openSessions, 0);

  EXPECT_EQ(Name(0), before0);
  EXPECT_EQ(Name(1), "SoftHSM v2\\zemko");
  EXPECT_NE(before1, Name(1));
  TokenInspector token(RtTokenEngine, kPin, 1);
  EXPECT_TRUE(token.WithLabel("old").empty());
}

TEST_F(Reinit, TheTokenKindDecidesTwoFields) {
  ShimState& shim = Start();
  const ModeCase cases[] = {{2, 0, 6}, {17, 0, 6}, {5, 1, 6}, {5, 0, 1}};
  for (const ModeCase& c : cases) {
    shim.extendedInfo.tokenKind = c.kind;
    shim.extendedInfo.reinitMode = c.mode;
    ASSERT_EQ(Control(RtTokenEngine, CmdReinitToken, 0), 0);
    EXPECT_EQ(shim.reinits.back().params.field7, c.expected) << c.kind << "/" << c.mode;
    EXPECT_EQ(shim.reinits.back().params.field8, c.expected);
  }
}

TEST_F(Reinit, FailuresGiveMinusOneAndMinusTwo) {
  ShimState& shim = Start();
  EXPECT_EQ(Control(RtTokenEngine, CmdReinitToken, 7), -1);
  shim.Fail("GetTokenInfoExtended", CKR_DEVICE_ERROR, 0, 1);
  EXPECT_EQ(Control(RtTokenEngine, CmdReinitToken, 0), -1);
  shim.Fail("InitTokenExtended", CKR_PIN_INCORRECT, 0, 1);
  EXPECT_EQ(Control(RtTokenEngine, CmdReinitToken, 0), -2);
  EXPECT_EQ(shim.openSessions, 0);
  EXPECT_EQ(Control(EtTokenEngine, CmdReinitToken, 0), ERR_NOT_SUPPORTED);
}

}  // namespace
