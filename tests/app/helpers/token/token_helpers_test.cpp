#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/helpers/key_devices.h"
#include "app/helpers/run_helpers.h"
#include "app/helpers/token_key_replacement.h"
#include "app/helpers/token_key_sets.h"
#include "platform/resources/string_table.h"
#include "signature/token/token_engines.h"
#include "tests/signature/token/fixture/token_fixture.h"
#include "tests/signature/token/fixture/token_reader.h"

namespace {

class TokenHelpers : public TokenTest {
 protected:
  // Another token in the slot at `index` of the engine, as when the user swaps tokens: the
  // one there is initialised anew under `label`, every object of it gone, with the test's
  // PINs.
  void NewTokenInSlot(int engine, int index, std::string_view label) {
    CK_FUNCTION_LIST* f = TokenEngineContextForTesting(engine)->functions;
    ASSERT_NE(f, nullptr);
    CK_SLOT_ID slots[16];
    CK_ULONG count = 16;
    ASSERT_EQ(f->C_GetSlotList(CK_TRUE, slots, &count), CKR_OK);
    ASSERT_LT(CK_ULONG(index), count);
    CK_UTF8CHAR padded[32];
    std::memset(padded, ' ', sizeof padded);
    std::memcpy(padded, label.data(), std::min(label.size(), sizeof padded));
    std::string so = kSoPin, user = kUserPin;
    auto bytes = [](std::string& text) { return reinterpret_cast<CK_UTF8CHAR_PTR>(text.data()); };
    ASSERT_EQ(f->C_InitToken(slots[index], bytes(so), so.size(), padded), CKR_OK);
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    ASSERT_EQ(f->C_OpenSession(slots[index], CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session),
              CKR_OK);
    EXPECT_EQ(f->C_Login(session, CKU_SO, bytes(so), so.size()), CKR_OK);
    EXPECT_EQ(f->C_InitPIN(session, bytes(user), user.size()), CKR_OK);
    f->C_Logout(session);
    f->C_CloseSession(session);
  }

  // Every object on the token at `index` that the user can see, attribute for attribute,
  // by label.
  std::map<std::string, std::vector<TokenInspector::Attributes>> TokenObjects(int engine, int index) {
    TokenInspector token(engine, kUserPin, index);
    AttributeTemplate all;
    std::map<std::string, std::vector<TokenInspector::Attributes>> objects;
    for (CK_OBJECT_HANDLE object : token.Find(all)) objects[token.Text(object, CKA_LABEL)];
    for (auto& [label, attributes] : objects) attributes = token.AttributesUnder(label);
    return objects;
  }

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

// The owner's older pairs go only from the token the road began on. When that token has
// been taken out by the time the new pair stands, or another token has taken its slot
// (here one with keys of the same owner under the same numbers), nothing is deleted from
// whatever is in the slot then, and the box says the token was taken out.
TEST_F(TokenHelpers, OlderPairsGoOnlyFromTheTokenTheRoadBeganOn) {
  InitToken("first");
  ShimState& shim = Shim();
  PointModule("etpkcs11.dll", TROVAX_SHIM_MODULE);
  ASSERT_GE(CryptoLibInit(), 0);
  KeyDevice first;
  for (const KeyDevice& device : ListKeyDevices()) {
    if (device.engine == EtTokenEngine && device.name.find("\\first") != std::string::npos) first = device;
  }
  ASSERT_TRUE(first.IsListed());
  const std::string left =
      FormatText(LoadResString(452).c_str(), 4711u, "DEALER7", ERR_ENGINE_NOT_READY, LoadResString(459).c_str());
  enum class Then { TakenOut, AnotherInItsSlot };
  for (Then then : {Then::TakenOut, Then::AnotherInItsSlot}) {
    SCOPED_TRACE(then == Then::TakenOut ? "taken out" : "another token in its slot");
    ASSERT_NO_FATAL_FAILURE(NewTokenInSlot(EtTokenEngine, first.index, "first"));
    {
      TokenInspector token(EtTokenEngine, kUserPin, first.index);
      token.GenerateKeyPair("quilo1001", "DEALER7", "id1001");
      token.GenerateKeyPair("quilo1002", "DEALER7", "id1002");
    }
    TokenKeyReplacement replacement(first);
    ASSERT_TRUE(replacement.Open(kUserPin));
    ASSERT_EQ(replacement.Read("DEALER7", 4711), 0);
    ASSERT_EQ(replacement.OlderPairs(), (KeyIdSet{1001, 1002}));
    { TokenInspector(EtTokenEngine, kUserPin, first.index).GenerateKeyPair("quilo4711", "DEALER7", "id4711"); }
    replacement.PairMade();

    if (then == Then::AnotherInItsSlot) {
      ASSERT_NO_FATAL_FAILURE(NewTokenInSlot(EtTokenEngine, first.index, "second"));
      TokenInspector token(EtTokenEngine, kUserPin, first.index);
      token.GenerateKeyPair("quilo1001", "DEALER7", "id1001");
      token.GenerateKeyPair("quilo1002", "DEALER7", "id1002");
    }
    // What is in the slot now: the first token, put back in after the removal, or the other.
    const auto inTheSlot = TokenObjects(EtTokenEngine, first.index);
    ASSERT_EQ(inTheSlot.size(), then == Then::TakenOut ? 3u : 2u);
    shim.tokenOut = then == Then::TakenOut;
    const int destroyed = shim.Count("C_DestroyObject");
    EXPECT_EQ(replacement.RemoveOlderPairs(), left);
    shim.tokenOut = false;
    EXPECT_EQ(shim.Count("C_DestroyObject"), destroyed);
    EXPECT_EQ(TokenObjects(EtTokenEngine, first.index), inTheSlot);
  }
}

}  // namespace
