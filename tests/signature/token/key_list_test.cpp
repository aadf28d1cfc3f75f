#include <algorithm>
#include <cstring>

#include "signature/token/token_engines.h"
#include "tests/signature/token/fixture/token_fixture.h"
#include "tests/signature/token/fixture/token_reader.h"

namespace {

struct Entry {
  uint32_t serial;
  std::string userId;
  bool operator<(const Entry& o) const { return std::tie(serial, userId) < std::tie(o.serial, o.userId); }
  bool operator==(const Entry& o) const { return serial == o.serial && userId == o.userId; }
};

class KeyLists : public TokenTest {
 protected:
  void Start(int engine, const char* moduleName) {
    engine_ = engine;
    InitToken("keys");
    PointModule(moduleName, kSoftHsmModule);
    CryptoLibInit();
    ASSERT_EQ(Control(engine, CmdSetPin, kUserPin), 0);
  }
  std::vector<Entry> List(int command, int max = 10, int* result = nullptr) {
    KeyHandle entries[10] = {};
    int n = Control(engine_, command, entries, max);
    if (result) *result = n;
    std::vector<Entry> out;
    for (int i = 0; i < n; ++i) out.push_back({entries[i].serial, entries[i].userId});
    std::sort(out.begin(), out.end());
    return out;
  }
  int engine_ = 0;
};

TEST_F(KeyLists, OnlyQuiloLabelsCountAndTheirSerialsAreTheirDigits) {
  Start(EtTokenEngine, "etpkcs11.dll");
  {
    TokenInspector token(EtTokenEngine, kUserPin);
    token.GenerateKeyPair("quilo12", "DEALER12", "id-a");
    token.GenerateKeyPair("quilo12a", "DEALER12A", "id-b");
    token.GenerateKeyPair("other", "OTHER", "id-c");
    token.GenerateKeyPair("quilo13", std::string(64, 'S'), "id-d");  // subject too long
    token.GenerateKeyPair("quilo14", std::string(30, 'T'), "id-e");  // cut to 23
  }
  const std::vector<Entry> expected = {{0, "DEALER12A"}, {12, "DEALER12"},
                                       {14, std::string(23, 'T')}};
  EXPECT_EQ(List(CmdListSecretKeys), expected);
  EXPECT_EQ(List(CmdListPublicKeys), expected);
  int result = -1;
  EXPECT_EQ(List(CmdListPublicKeys, 2, &result).size(), 2u);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(List(CmdListPublicKeys, 0, &result).size(), 0u);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(Control(EtTokenEngine, CmdSetPin, "wrong"), 0);
  EXPECT_EQ(List(CmdListPublicKeys, 10, &result).size(), 0u);
  EXPECT_EQ(result, ERR_WRONG_PHRASE);
}

// Values too long for the list's buffers are no key of ours: the key is passed over and
// the list does not fail.
TEST_F(KeyLists, AKeyWhoseValuesDoNotFitIsPassedOver) {
  Start(EtTokenEngine, "etpkcs11.dll");
  {
    TokenInspector token(EtTokenEngine, kUserPin);
    token.GenerateKeyPair("quilo1", std::string(200, 'S'), "a");
    token.GenerateKeyPair("quilo" + std::string(100, '2'), "DEALER", "b");
    token.GenerateKeyPair("quilo3", "DEALER", "c");
  }
  EXPECT_EQ(List(CmdListPublicKeys), (std::vector<Entry>{{3, "DEALER"}}));
}

TEST_F(KeyLists, Engine6TakesTheUserIdentifierFromTheId) {
  Start(IsbcTokenEngine, kIsbcModule);
  {
    TokenInspector token(IsbcTokenEngine, kUserPin);
    token.GenerateKeyPair("quilo21", "SUBJECT", "DEALER21");
  }
  EXPECT_EQ(List(CmdListPublicKeys), (std::vector<Entry>{{21, "DEALER21"}}));
  EXPECT_EQ(List(CmdListSecretKeys), (std::vector<Entry>{{21, "DEALER21"}}));
}

TEST_F(KeyLists, DeletingAKeyRemovesEveryObjectOfItsLabel) {
  Start(EtTokenEngine, "etpkcs11.dll");
  {
    TokenInspector token(EtTokenEngine, kUserPin);
    token.GenerateKeyPair("quilo40", "A", "a");
    token.GenerateKeyPair("quilo41", "B", "b");
    token.CreateData("quilo40", "also labelled so");
  }
  EXPECT_EQ(Control(EtTokenEngine, CmdDeleteKey, 40u), 0);
  EXPECT_EQ(Control(EtTokenEngine, CmdDeleteKey, 40u), 0);  // nothing left: still 0
  {
    TokenInspector token(EtTokenEngine, kUserPin);
    EXPECT_TRUE(token.WithLabel("quilo40").empty());
    EXPECT_EQ(token.WithLabel("quilo41").size(), 2u);
  }
  ASSERT_EQ(Control(EtTokenEngine, CmdSetPin, ""), 0);
  EXPECT_EQ(Control(EtTokenEngine, CmdDeleteKey, 41u), ERR_WRONG_PHRASE);
}

}  // namespace
