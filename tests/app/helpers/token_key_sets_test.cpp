// Token key sets, the device list and the wrong-PIN message over fake token engines,
// which answer exactly as a test sets them up.
#include "app/helpers/token_key_sets.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <map>
#include <vector>

#include "app/helpers/key_devices.h"
#include "platform/resources/string_table.h"
#include "signature/frame/library.h"

namespace {

struct FakeToken {
  std::string name;  // "" for a token whose name cannot be read
};

struct FakeEngine {
  std::vector<FakeToken> tokens;
  // The -100 default makes CmdGetSlotCount answer with tokens.size(); any other value, including a
  // negative error code such as ERR_ENGINE_NOT_READY, is returned as it stands.
  int slotCountAnswer = -100;  // -100: the number of tokens
  // Both list commands hand these out in this order, and a serial may appear more than once or
  // under identifiers that differ only in case.
  std::vector<std::pair<unsigned, std::string>> keys;  // serial, user identifier
  std::vector<unsigned> secretKeys;                    // serials
  int listError = 0;                                   // a negative code to answer with
  // serial -> code. A deletion refused with -1 has destroyed the secret key and kept the
  // public one; any other failure touched nothing; a deletion that works takes both.
  std::map<unsigned, int> deleteFailures;
  // Every serial CmdDeleteKey was asked for, in call order, whether the deletion worked or not.
  std::vector<unsigned> deleted;
  std::vector<int> listSizes;  // the buffer size of every list request
  // triesLeft is what CmdGetPinRetries returns; set to ERR_NOT_SUPPORTED, it is returned without
  // maxTries being written out.
  int triesLeft = 0, maxTries = 0;
  int finalTry = 0, locked = 0;
  // Every command received, in order, so a test can check that a command was never sent.
  std::vector<int> commands;
};

// Keyed by the engine record's id; operator[] makes an entry on first use, and the fixture clears
// the map before and after each test so nothing carries over.
std::map<int, FakeEngine> g_fakes;

// The Control callback of every fake engine: it takes each command's arguments from the va_list in
// the order shown per case and answers ERR_NOT_SUPPORTED to any command it does not know.
int FakeControl(CryptoEngine* self, int command, va_list args) {
  FakeEngine& fake = g_fakes[self->id];
  fake.commands.push_back(command);
  switch (command) {
    case CmdGetSlotCount:
      return fake.slotCountAnswer == -100 ? int(fake.tokens.size()) : fake.slotCountAnswer;
    case CmdGetTokenName: {
      int index = va_arg(args, int);
      char* out = va_arg(args, char*);
      int size = va_arg(args, int);
      // An index outside the tokens answers -1 and leaves the caller's buffer untouched.
      if (index < 0 || index >= int(fake.tokens.size())) return -1;
      const std::string& name = fake.tokens[size_t(index)].name;
      // snprintf cuts the name to fit `size`, so the length returned counts only what fitted; an
      // empty name answers 0, which is how a token whose name cannot be read is set up.
      std::snprintf(out, size_t(size), "%s", name.c_str());
      return int(std::strlen(out));
    }
    case CmdListPublicKeys: {
      KeyHandle* entries = va_arg(args, KeyHandle*);
      int max = va_arg(args, int);
      fake.listSizes.push_back(max);
      // The buffer size is recorded before the error check, so failing requests still show in
      // listSizes.
      if (fake.listError) return fake.listError;
      int n = 0;
      for (const auto& [serial, userId] : fake.keys) {
        // At most `max` entries are filled; an answer equal to `max` is what makes the caller ask
        // again with a bigger buffer, e.g. 12 keys answer 10 to a request of 10, then 12 to one of
        // 20.
        if (n == max) break;
        // Each entry is reset first so no field of an earlier answer stays in the caller's buffer.
        entries[n] = KeyHandle{};
        entries[n].serial = serial;
        std::snprintf(entries[n].userId, sizeof(entries[n].userId), "%s", userId.c_str());
        ++n;
      }
      return n;
    }
    case CmdListSecretKeys: {
      KeyHandle* entries = va_arg(args, KeyHandle*);
      int max = va_arg(args, int);
      // Unlike the public list, sizes of secret-key requests are not recorded.
      if (fake.listError) return fake.listError;
      int n = 0;
      for (unsigned serial : fake.secretKeys) {
        if (n == max) break;
        entries[n] = KeyHandle{};
        entries[n++].serial = serial;
      }
      return n;
    }
    case CmdDeleteKey: {
      unsigned serial = va_arg(args, unsigned);
      fake.deleted.push_back(serial);
      auto failure = fake.deleteFailures.find(serial);
      // A serial with no planned failure is deleted and answers 0.
      const int result = failure == fake.deleteFailures.end() ? 0 : failure->second;
      // -1 stands for a deletion cut short: the secret key goes and the public key stays; 0 takes
      // both; any other code changes nothing, and std::erase removes every entry with that serial.
      if (result == 0 || result == -1) std::erase(fake.secretKeys, serial);
      if (result == 0) std::erase_if(fake.keys, [&](const auto& key) { return key.first == serial; });
      return result;
    }
    case CmdGetPinRetries: {
      int* max = va_arg(args, int*);
      // Any other triesLeft, even an error code, is returned after *max is set, so the message
      // shows it as a count.
      if (fake.triesLeft == ERR_NOT_SUPPORTED) return ERR_NOT_SUPPORTED;
      *max = fake.maxTries;
      return fake.triesLeft;
    }
    case CmdIsPinFinalTry:
      return fake.finalTry;
    case CmdIsPinLocked:
      return fake.locked;
    // Always succeeds; the tests check it is never sent by the message code.
    case CmdSelectSlot:
      return 0;
    default:
      return ERR_NOT_SUPPORTED;
  }
}

// Engine setup hook: routes every control call to FakeControl and marks the engine ready.
void InitFake(CryptoEngine* record) {
  record->Control = FakeControl;
  record->ready = 1;
}

class FakeTokens : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fakes.clear();
    // Only these three engines get the fake; ReservedEngine is left to the library, and the one
    // test using it compares against the library's own answer.
    static const EngineSetup kEngines[] = {{EtTokenEngine, InitFake, nullptr},
                                           {RtTokenEngine, InitFake, nullptr},
                                           {IsbcTokenEngine, InitFake, nullptr}};
    CryptoLibInitWith(kEngines);
  }
  void TearDown() override {
    CryptoLibDone();
    g_fakes.clear();
  }
  // operator[] creates the engine's state if absent, so a test can set it up before the first
  // call.
  FakeEngine& Fake(int engine) { return g_fakes[engine]; }
  ForcedUiLanguage english{UiLanguage::English};
};

// Devices come in engine order and, within an engine, by slot; a skipped slot keeps the later
// index, so carol stays at index 1, and an engine whose slot count is an error adds nothing.
TEST_F(FakeTokens, DevicesComeByEngineThenIndex) {
  Fake(RtTokenEngine).tokens = {{"Rutoken\\alice"}, {"Rutoken\\bob"}};
  Fake(IsbcTokenEngine).tokens = {{""}, {"ISBC\\carol"}};  // an unreadable name is skipped
  Fake(EtTokenEngine).slotCountAnswer = ERR_ENGINE_NOT_READY;
  const std::vector<KeyDevice> devices = ListKeyDevices();
  ASSERT_EQ(devices.size(), 3u);
  const std::tuple<int, int, std::string> expected[] = {
      {0, RtTokenEngine, "Rutoken\\alice"},
      {1, RtTokenEngine, "Rutoken\\bob"},
      {1, IsbcTokenEngine, "ISBC\\carol"}};
  for (size_t i = 0; i < devices.size(); ++i) {
    EXPECT_EQ(std::tie(devices[i].index, devices[i].engine, devices[i].name),
              std::tie(std::get<0>(expected[i]), std::get<1>(expected[i]),
                       std::get<2>(expected[i])));
    EXPECT_TRUE(devices[i].IsListed());
  }
  // Once the eToken engine answers, its device comes first, ahead of the other engines' devices.
  Fake(EtTokenEngine).slotCountAnswer = 1;
  Fake(EtTokenEngine).tokens = {{"eToken\\dave"}};
  EXPECT_EQ(ListKeyDevices().front().name, "eToken\\dave");
}

// The return is the number of keys the engine listed, 4 here; `count` and the set hold the
// distinct matching serials, the duplicate 5 counting once, and the set's old 99 is dropped.
TEST_F(FakeTokens, CollectsByUserIdentifierIgnoringCaseOrBySerial) {
  Fake(RtTokenEngine).keys = {{5, "DEALER7"}, {3, "dealer7"}, {9, "OTHER"}, {5, "Dealer7"}};
  KeyIdSet keys = {99};
  int count = -1;
  EXPECT_EQ(CollectTokenKeysByLabel(RtTokenEngine, "Dealer7", keys, count), 4);
  EXPECT_EQ(keys, (KeyIdSet{3, 5}));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(CountTokenKeysByLabel(RtTokenEngine, "DEALER7", keys), 2);
  // Matching is on the whole identifier, so "DEALER" finds nothing and the set is emptied.
  EXPECT_EQ(CountTokenKeysByLabel(RtTokenEngine, "DEALER", keys), 0);  // no prefix match
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(CollectTokenKeysById(RtTokenEngine, 9, keys, count), 4);
  EXPECT_EQ(keys, (KeyIdSet{9}));
  EXPECT_EQ(count, 1);
}

// Each list error comes back unchanged, with the set emptied and `count` zeroed, for all three
// collecting calls.
TEST_F(FakeTokens, EngineErrorsArePassedOnWithAnEmptySet) {
  for (int error : {ERR_WRONG_PHRASE, ERR_ENGINE_NOT_READY}) {
    Fake(EtTokenEngine).keys = {{1, "A"}};
    Fake(EtTokenEngine).listError = error;
    KeyIdSet keys = {7};
    int count = -1;
    EXPECT_EQ(CollectTokenKeysByLabel(EtTokenEngine, "A", keys, count), error);
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(count, 0);
    EXPECT_EQ(CountTokenKeysByLabel(EtTokenEngine, "A", keys), error);
    EXPECT_EQ(CollectTokenKeysById(EtTokenEngine, 1, keys, count), error);
  }
  KeyIdSet keys;
  EXPECT_EQ(CountTokenKeysByLabel(ReservedEngine, "A", keys),
            CryptoEngineControl(ReservedEngine, CmdListPublicKeys, nullptr, 0));
}

// The request starts at 10 entries and doubles while an answer fills it: 45 keys fill 10, 20 and
// 40, then 80 answers 45; exactly 10 keys fill the first request, so 20 is asked too.
TEST_F(FakeTokens, AFullKeyListIsAskedAgainUntilEveryKeyIsSeen) {
  struct Case {
    int keys;
    std::vector<int> sizes;
  } cases[] = {
      {0, {10}}, {9, {10}}, {10, {10, 20}}, {12, {10, 20}}, {45, {10, 20, 40, 80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    FakeEngine& fake = Fake(EtTokenEngine);
    fake.keys.clear();
    fake.listSizes.clear();
    for (int i = 0; i < c.keys; ++i) fake.keys.push_back({unsigned(100 + i), "U"});
    KeyIdSet keys;
    int count = 0;
    EXPECT_EQ(CollectTokenKeysByLabel(EtTokenEngine, "u", keys, count), c.keys);
    EXPECT_EQ(count, c.keys);
    EXPECT_EQ(fake.listSizes, c.sizes);
  }
}

// Serials are deleted in ascending order and all are tried; the result is the first failure by
// that order (2 before 4), and only failed serials stay in the set.
TEST_F(FakeTokens, DeletingReportsTheFirstFailureAndKeepsWhatStayed) {
  FakeEngine& fake = Fake(RtTokenEngine);
  fake.deleteFailures = {{2, ERR_KEY_NOT_FOUND}, {4, ERR_ENGINE_NOT_READY}};
  KeyIdSet keys = {5, 1, 4, 2, 3};
  EXPECT_EQ(DeleteTokenKeys(RtTokenEngine, keys), ERR_KEY_NOT_FOUND);
  EXPECT_EQ(fake.deleted, (std::vector<unsigned>{1, 2, 3, 4, 5}));  // ascending, all tried
  EXPECT_EQ(keys, (KeyIdSet{2, 4}));

  fake.deleteFailures.clear();
  fake.deleted.clear();
  EXPECT_EQ(DeleteTokenKeys(RtTokenEngine, keys), 0);
  EXPECT_TRUE(keys.empty());
  // The delete log still reads {2, 4}, showing no CmdDeleteKey was sent for the empty set.
  EXPECT_EQ(DeleteTokenKeys(RtTokenEngine, keys), 0);  // an empty set calls nothing
  EXPECT_EQ(fake.deleted, (std::vector<unsigned>{2, 4}));
}

// The device name after the backslash goes in the head; a name with no backslash is used whole,
// and ERR_NOT_SUPPORTED for the tries leaves only the head.
TEST_F(FakeTokens, WrongPinMessage) {
  const KeyDevice alice(0, RtTokenEngine, "Model\\alice");
  const std::string head = "Device alice\nIncorrect code phrase selected!\n";
  struct Case {
    int engine;
    int left, max, finalTry, locked;
    KeyDevice device;
    std::string text;
  } cases[] = {
      {RtTokenEngine, 9, 10, 0, 0, alice, head + "Attempts remaining 9 from 10\n"},
      {IsbcTokenEngine, ERR_NOT_SUPPORTED, 0, 0, 0, alice, head},
      {EtTokenEngine, ERR_ENGINE_NOT_READY, 0, 0, 0, alice,
       head + "Attempts remaining -13 from 0\n"},
      {RtTokenEngine, 1, 10, 1, 0, alice,
       head + "Attempts remaining 1 from 10\n" +
           "\n!!! Attention !!!\n\nThe last attempt to enter the passphrase is remaining."},
      {RtTokenEngine, 0, 10, 0, 1, alice,
       head + "Attempts remaining 0 from 10\n" + "\n!!! Attention !!!\n\nToken is locked"},
      {RtTokenEngine, 9, 10, 0, 0, KeyDevice(1, RtTokenEngine, "no label part"),
       "Device no label part\nIncorrect code phrase selected!\nAttempts remaining 9 from 10\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FakeEngine& fake = Fake(c.engine);
    fake.tokens = {{"Model\\alice"}, {"no label part"}};
    fake.triesLeft = c.left;
    fake.maxTries = c.max;
    fake.finalTry = c.finalTry;
    fake.locked = c.locked;
    fake.commands.clear();
    // Starts non-empty to show the text is replaced, not appended to.
    std::string out = "old text";
    EXPECT_TRUE(TokenPinErrorText(c.engine, c.device, out));
    EXPECT_EQ(out, c.text);
    // The caller selected the slot; the message never selects one itself.
    for (int command : fake.commands) EXPECT_NE(command, CmdSelectSlot);
  }
}

// The token is matched by name, not index: with alice absent the removal text is given and no
// retries are asked; found at index 1, the tries are reported.
TEST_F(FakeTokens, ATokenGoneSinceTheLoginIsSaidToBeRemoved) {
  FakeEngine& fake = Fake(EtTokenEngine);
  fake.tokens = {{"Model\\bob"}};  // another token took the slot
  fake.triesLeft = ERR_ENGINE_NOT_READY;
  std::string out;
  EXPECT_TRUE(TokenPinErrorText(EtTokenEngine, KeyDevice(0, EtTokenEngine, "Model\\alice"), out));
  EXPECT_EQ(out, "The token alice has been removed. Insert it and try again.");
  for (int command : fake.commands) EXPECT_NE(command, CmdGetPinRetries);
  // Found at another index, it is still there: the tries are told.
  fake.tokens = {{"Model\\bob"}, {"Model\\alice"}};
  fake.triesLeft = 4;
  fake.maxTries = 10;
  EXPECT_TRUE(TokenPinErrorText(EtTokenEngine, KeyDevice(0, EtTokenEngine, "Model\\alice"), out));
  EXPECT_EQ(out, "Device alice\nIncorrect code phrase selected!\nAttempts remaining 4 from 10\n");
}

// The result is -1 from serial 2, the first failure in ascending order; 4 had no public key, so
// its cut-short deletion left nothing and it leaves the set.
TEST_F(FakeTokens, ARemovalCutShortNamesWhatIsLeftOfEachPair) {
  FakeEngine& fake = Fake(RtTokenEngine);
  fake.keys = {{1, "A"}, {2, "A"}, {3, "A"}};
  fake.secretKeys = {1, 2, 3, 4, 5};
  // 2 loses its secret key only; 3 is not touched; 4 (a secret key alone) goes although
  // its deletion is reported refused; 5 (another one alone) is refused before anything
  // is destroyed.
  fake.deleteFailures = {{2, -1}, {3, ERR_FILE_READ}, {4, -1}, {5, ERR_ENGINE_NOT_READY}};
  KeyIdSet keys = {1, 2, 3, 4, 5};
  TokenKeyRemoval removal = RemoveTokenKeyPairs(RtTokenEngine, keys);
  EXPECT_EQ(removal.result, -1);
  EXPECT_EQ(keys, (KeyIdSet{2, 3, 5}));
  EXPECT_EQ(removal.left,
            "Key 2: only its public key is still on the token.\n"
            "Key 3: both its secret key and its public key are still on the token.\n"
            "Key 5: only its secret key is still on the token.");

  // When the token cannot be read again, a key not touched is told from what was there
  // before; one cut short cannot be told.
  fake.keys = {{6, "A"}, {7, "A"}};
  fake.secretKeys = {6, 7};
  fake.deleteFailures = {{6, -1}, {7, ERR_FILE_READ}};
  fake.listError = ERR_FILE_READ;
  const std::map<unsigned, TokenKeyHalves> before = {{6, {true, true}}, {7, {true, false}}};
  keys = {6, 7};
  // With the relist failing, key 7, refused before anything went, is told from `before`; 6 was cut
  // short by -1, so only the read error is reported for it.
  removal = RemoveTokenKeyPairs(RtTokenEngine, keys, &before);
  EXPECT_EQ(removal.result, -1);
  EXPECT_EQ(keys, (KeyIdSet{6, 7}));
  EXPECT_EQ(removal.left,
            "Key 7: only its secret key is still on the token.\n"
            "What is left of them on the token could not be read (error code -16).");
  // Without `before`, no key can be told and only the read error is reported.
  keys = {6, 7};
  EXPECT_EQ(RemoveTokenKeyPairs(RtTokenEngine, keys).left,
            "What is left of them on the token could not be read (error code -16).");

  // Whole removals say nothing and read nothing.
  fake.listError = 0;
  fake.deleteFailures.clear();
  fake.commands.clear();
  keys = {6, 7};
  removal = RemoveTokenKeyPairs(RtTokenEngine, keys);
  EXPECT_EQ(removal.result, 0);
  EXPECT_EQ(removal.left, "");
  EXPECT_TRUE(keys.empty());
  // A removal with no failure sends only deletions, with no relist.
  for (int command : fake.commands) EXPECT_EQ(command, CmdDeleteKey);
}

// A default KeyDevice was never listed: the call refuses it, leaves `out` as it was and sends no
// command.
TEST_F(FakeTokens, ADeviceThatWasNeverListedIsRefused) {
  std::string out = "old text";
  EXPECT_FALSE(TokenPinErrorText(RtTokenEngine, KeyDevice(), out));
  EXPECT_EQ(out, "old text");
  EXPECT_TRUE(Fake(RtTokenEngine).commands.empty());
}

}  // namespace
