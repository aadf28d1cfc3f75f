#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/helpers/key_devices.h"
#include "app/helpers/token_key_sets.h"
#include "platform/resources/string_table.h"
#include "tests/signature/token/fixture/token_fixture.h"
#include "tests/signature/token/fixture/token_reader.h"

namespace {

class TokenHelpers : public TokenTest {
 protected:
  ForcedUiLanguage english{UiLanguage::English};
};

TEST_F(TokenHelpers, ListsTheTokensOfEachEngineInIndexOrder) {
  InitToken("first");
  InitToken("second");
  // Engine 5 needs its vendor functions, which the shim adds in front of SoftHSM2;
  // engines 2 and 6 find no module.
  PointModule("rtPKCS11.dll", TROVAX_SHIM_MODULE);
  CryptoLibInit();
  const std::vector<KeyDevice> devices = ListKeyDevices();
  // SoftHSM2 also offers its spare, uninitialised token last.
  ASSERT_EQ(devices.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(devices[size_t(i)].index, i);
    EXPECT_EQ(devices[size_t(i)].engine, RtTokenEngine);
  }
  // SoftHSM2 orders its slots its own way.
  EXPECT_EQ((std::set<std::string>{devices[0].name, devices[1].name, devices[2].name}),
            (std::set<std::string>{"SoftHSM v2\\first", "SoftHSM v2\\second",
                                   "SoftHSM v2\\"}));
  EXPECT_EQ(DeviceLabel(devices[1]), "[1] " + devices[1].name);
}

TEST_F(TokenHelpers, CollectsAndDeletesEveryKeyOfAUserBeyondTheTenth) {
  InitToken("keys");
  PointModule("etpkcs11.dll", kSoftHsmModule);
  CryptoLibInit();
  ASSERT_EQ(CryptoEngineControl(EtTokenEngine, CmdSetPin, kUserPin), 0);
  {
    TokenInspector token(EtTokenEngine, kUserPin);
    for (int i = 0; i < 12; ++i) {
      const std::string serial = std::to_string(1000 + i);
      token.GenerateKeyPair("quilo" + serial, i % 2 ? "dealer7" : "DEALER7", "id" + serial);
    }
    token.GenerateKeyPair("quilo2000", "OTHER", "id-other");
  }
  KeyIdSet keys;
  int count = 0;
  EXPECT_EQ(CollectTokenKeysByLabel(EtTokenEngine, "Dealer7", keys, count), 13);
  EXPECT_EQ(count, 12);
  EXPECT_EQ(keys.size(), 12u);
  EXPECT_EQ(*keys.begin(), 1000u);
  EXPECT_EQ(*keys.rbegin(), 1011u);

  EXPECT_EQ(DeleteTokenKeys(EtTokenEngine, keys), 0);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(CountTokenKeysByLabel(EtTokenEngine, "DEALER7", keys), 0);
  {
    TokenInspector token(EtTokenEngine, kUserPin);
    for (int i = 0; i < 12; ++i)
      EXPECT_TRUE(token.WithLabel("quilo" + std::to_string(1000 + i)).empty()) << i;
    EXPECT_FALSE(token.WithLabel("quilo2000").empty());  // another user's key stays
  }
  EXPECT_EQ(CollectTokenKeysById(EtTokenEngine, 2000, keys, count), 1);
  EXPECT_EQ(keys, (KeyIdSet{2000}));
}

TEST_F(TokenHelpers, ARefusedPinIsPassedOn) {
  InitToken("keys");
  PointModule("etpkcs11.dll", kSoftHsmModule);
  CryptoLibInit();
  ASSERT_EQ(CryptoEngineControl(EtTokenEngine, CmdSetPin, "wrong PIN"), 0);
  KeyIdSet keys;
  EXPECT_EQ(CountTokenKeysByLabel(EtTokenEngine, "DEALER7", keys), ERR_WRONG_PHRASE);
  EXPECT_TRUE(keys.empty());
}

TEST_F(TokenHelpers, WrongPinMessageFollowsTheTokensPinState) {
  InitToken("alice");
  ShimState& shim = Shim();
  PointModule("rtPKCS11.dll", TROVAX_SHIM_MODULE);
  CryptoLibInit();
  const std::vector<KeyDevice> devices = ListKeyDevices();
  ASSERT_FALSE(devices.empty());
  ASSERT_EQ(CryptoEngineControl(RtTokenEngine, CmdSelectSlot, devices[0].index), 0);
  const std::string head = "Device alice\nIncorrect code phrase selected!\n";
  struct Case {
    CK_ULONG left, max;
    CK_FLAGS flags;
    std::string text;
  } cases[] = {
      {9, 10, 0, head + "Attempts remaining 9 from 10\n"},
      {1, 10, CKF_USER_PIN_FINAL_TRY,
       head + "Attempts remaining 1 from 10\n" +
           "\n!!! Attention !!!\n\nThe last attempt to enter the passphrase is remaining."},
      {0, 10, CKF_USER_PIN_LOCKED,
       head + "Attempts remaining 0 from 10\n\n!!! Attention !!!\n\nToken is locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    shim.extendedInfo.userPinTriesLeft = c.left;
    shim.extendedInfo.maxUserPinTries = c.max;
    shim.extraTokenFlags = c.flags;
    std::string out;
    ASSERT_TRUE(TokenPinErrorText(RtTokenEngine, devices[0], out));
    EXPECT_EQ(out, c.text);
  }
  EXPECT_EQ(shim.openSessions, 0);
}

}  // namespace
