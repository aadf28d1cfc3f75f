// The token road of the compact generator on a SoftHSM2 token: the pair is made on the
// token, "Public.iks" beside it, and a second run replaces whatever holds the new pair's
// label after the question, so that one label never names two pairs.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/compact/compact_generator_dialog.h"
#include "app/helpers/run_helpers.h"
#include "app/settings/config.h"
#include "base/file_failure_seam.h"
#include "platform/files/files.h"
#include "platform/registry/reg_key.h"
#include "platform/resources/string_table.h"
#include "platform/shell/launcher.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/headless.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/user_input.h"
#include "signature/keys/key_operations.h"
#include "tests/app/immutable_folder.h"
#include "tests/app/public_iks_failures.h"
#include "tests/app/other_account.h"
#include "tests/app/russian_boxes.h"
#include "tests/signature/token/fixture/token_fixture.h"
#include "tests/signature/token/fixture/token_reader.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSerial = 31415926;
constexpr const char* kSameSerialQuestion = "already contains a key generated on the card key";
constexpr const char* kOtherKeysQuestion = "created by another card key";

// Yes to every question, OK to every other box.
int YesToEverything(const MessageBoxRequest& box) { return (box.type & MB_ICONQUESTION) ? IDYES : IDOK; }

// The names in a folder and the bytes of its files.
std::map<std::string, std::string> FolderFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] =
        entry.is_regular_file() ? ReadWholeFile(entry.path().string()).bytes : "<not a file>";
  }
  return files;
}

// Every entry under a folder, its subfolders' too, by its path there: a file's bytes, or
// what else the entry is.
std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), folder).string();
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) tree[name] = "<link to " + fs::read_symlink(it->path()).string() + ">";
    else if (fs::is_directory(status)) tree[name] = "<folder>";
    else if (fs::is_fifo(status)) tree[name] = "<fifo>";
    else if (fs::is_regular_file(status)) tree[name] = ReadWholeFile(it->path().string()).bytes;
    else tree[name] = "<other>";
  }
  return tree;
}

// `text` with the letters that make each staging folder's name its own as "XXXXXX".
std::string StagingNamed(const std::string& text) {
  static const std::regex staging("\\.trovax-new-[A-Za-z0-9]{6}");
  return std::regex_replace(text, staging, ".trovax-new-XXXXXX");
}

// The name of the value the dialog records today's key path under.
std::string TodaysKeyPathName() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char name[64];
  std::strftime(name, sizeof name, "Pellund %Y.%m.%d", &local);
  return name;
}

// The key path the dialog recorded today for the payment software.
std::string TodaysKeyPath() {
  CRegKey key;
  std::string value;
  if (key.Open(HKEY_CURRENT_USER, "Software\\ZemkoCom\\Keys") != RegStatus::Success) return "<no key>";
  if (key.QueryStringValue(TodaysKeyPathName(), value) != RegStatus::Success) return "<no value>";
  return value;
}

// The registry as before any run of today, for the next row of a table.
void ForgetTodaysKeyPath() {
  CRegKey key;
  if (key.Open(HKEY_CURRENT_USER, "Software\\ZemkoCom\\Keys") == RegStatus::Success) {
    (void)key.DeleteValue(TodaysKeyPathName());
  }
}

class CompactTokenRoad : public TokenTest {
 protected:
  void SetUp() override {
    TokenTest::SetUp();
    if (IsSkipped()) return;
    InitToken("compact");
    PointModule("etpkcs11.dll", kSoftHsmModule);
    setenv("HOME", home_.str().c_str(), 1);
    setenv("TROVAX_REGISTRY_FILE", home_.file("registry.reg").c_str(), 1);
    SetDialogLanguage("en");
    SetShellLauncher([](const std::vector<std::string>&) { return LaunchResult::Started; });
    ASSERT_EQ(CryptoLibInit(), 0);
    Config::Instance()->tokensAvailable = 1;
    Config::Instance()->keySize = 1024;
  }
  void TearDown() override {
    Config::Instance()->tokensAvailable = 0;
    Config::Instance()->keySize = 0;
    SetShellLauncher(nullptr);
    unsetenv("TROVAX_REGISTRY_FILE");
    PumpPostedMessages();
    for (const std::string& f : ui_.Failures()) ADD_FAILURE() << f;
    TokenTest::TearDown();
  }

  // One run of the dialog on the token with the PIN; the boxes come from the script.
  // `beforeClick` gets the dialog before "Generate" is pressed; `clickWith`, when given,
  // is handed the press to take as it will, in another process say.
  void Run(const std::string& pin, const std::function<void(LightTrovax&)>& beforeClick = {},
           const std::function<void(const std::function<void()>& click)>& clickWith = {}) {
    LightTrovax dialog;
    ASSERT_TRUE(dialog.CreateFromTemplate(nullptr));
    dialog.ShowWindow(SW_SHOW);
    HWND combo = dialog.m_hWnd->Child(1116);
    // "file", the token, and SoftHSM2's spare token.
    ASSERT_EQ(combo->items.size(), 3u);
    EXPECT_TRUE(combo->enabled);
    int ours = 0;
    for (size_t i = 1; i < combo->items.size(); ++i) {
      if (combo->items[i].find("compact") != std::string::npos) ours = int(i);
    }
    ASSERT_GT(ours, 0);
    slot_ = ours - 1;
    ASSERT_TRUE(UserSelect(combo, ours));
    EXPECT_FALSE(dialog.m_hWnd->Child(1006)->visible);
    ASSERT_TRUE(UserType(dialog.m_hWnd->Child(1110), pin));
    if (beforeClick) beforeClick(dialog);
    auto click = [&] {
      ASSERT_TRUE(UserClick(dialog.m_hWnd->Child(1115)));
      status_ = dialog.GetDlgItemText(1112);
    };
    if (clickWith) clickWith(click);
    else click();
    dialog.DestroyWindow();
  }

  // A look at the test's token, apart from the engine's operations.
  TokenInspector Inspect() {
    for (const KeyDevice& device : ListKeyDevices()) {
      if (device.name.find("compact") != std::string::npos) {
        return TokenInspector(EtTokenEngine, kUserPin, device.index);
      }
    }
    throw std::runtime_error("the test's token is not listed");
  }

  // Every object on the test's token, attribute for attribute, by label.
  std::map<std::string, std::vector<TokenInspector::Attributes>> TokenObjects() { return Inspect().AllObjects(); }

  // The new pair's label taken and an older pair of the owner's, both of which a road
  // that went on would ask about and clear: what the token then holds.
  std::map<std::string, std::vector<TokenInspector::Attributes>> PutTakenLabelAndOlderPair() {
    {
      TokenInspector token = Inspect();
      token.GenerateKeyPair("quilo31415926", "BOB0002", "id31415926");
      token.GenerateKeyPair("quilo27182818", "BOB0002", "id27182818");
    }
    auto objects = TokenObjects();
    EXPECT_EQ(objects.size(), 2u);
    return objects;
  }

  // The same token from here on behind the test shim, whose failures a test sets.
  void BehindTheShim() {
    CryptoLibDone();
    PointModule("etpkcs11.dll", TROVAX_SHIM_MODULE);
    ASSERT_EQ(CryptoLibInit(), 0);
  }

  // The public keys on the token under the serial's label.
  int PairsUnderLabel(uint32_t serial = kSerial) {
    std::vector<KeyHandle> list(16);
    (void)CryptoEngineControl(EtTokenEngine, CmdSelectSlot, slot_);
    (void)CryptoEngineControl(EtTokenEngine, CmdSetPin, kUserPin);
    int n = CryptoEngineControl(EtTokenEngine, CmdListPublicKeys, list.data(), 16);
    int under = 0;
    for (int i = 0; i < n && i < 16; ++i) under += list[size_t(i)].serial == serial;
    return under;
  }
  std::string PublicIks() const { return ReadWholeFile(JoinPath(home_.file("BOB0002"), "Public.iks")).bytes; }
  // The serial of the public key in the key folder's file `name`, or the library's code.
  long PublicKeyIn(const std::string& name) const {
    KeyHandle pub{};
    int r = OpenPublicKeyFromFile(RsarefEngine, JoinPath(home_.file("BOB0002"), name).c_str(), 0, &pub, nullptr);
    long serial = r == 0 ? long(pub.serial) : r;
    (void)CloseKey(&pub);
    return serial;
  }

  TempDir home_;
  ForcedUiLanguage english_{UiLanguage::English};
  HeadlessUi ui_;
  ScopedCompactPresets presets_{{"BOB0002", "31415926"}};
  std::string status_;
  int slot_ = 0;
};

TEST_F(CompactTokenRoad, MakesThePairAndReplacesItAfterTheQuestion) {
  Run(kUserPin);
  EXPECT_EQ(status_, LoadResString(201));
  EXPECT_EQ(PairsUnderLabel(), 1);
  const std::string first = PublicIks();
  ASSERT_FALSE(first.empty());
  CRegKey key;
  ASSERT_EQ(key.Open(HKEY_CURRENT_USER, "Software\\ZemkoCom\\Keys"), RegStatus::Success);

  // No to the question: the token and the files stay as they were, with no box after.
  ui_.AnswerBox("already contains a key generated on the card key", IDNO);
  Run(kUserPin);
  EXPECT_EQ(PairsUnderLabel(), 1);
  EXPECT_EQ(PublicIks(), first);

  // Yes: the new pair takes the old one's place.
  ui_.AnswerBox("already contains a key generated on the card key", IDYES);
  Run(kUserPin);
  EXPECT_EQ(status_, LoadResString(201));
  EXPECT_EQ(PairsUnderLabel(), 1);
  EXPECT_NE(PublicIks(), first);
  KeyHandle pub{};
  EXPECT_EQ(OpenPublicKeyFromFile(RsarefEngine, JoinPath(home_.file("BOB0002"), "Public.iks").c_str(),
                                  kSerial, &pub, nullptr),
            0);
  (void)CloseKey(&pub);

  // A wrong PIN is told as such and changes nothing.
  ui_.AnswerBox("Incorrect code phrase selected!", IDOK);
  Run("0000-wrong");
  EXPECT_EQ(PairsUnderLabel(), 1);
  EXPECT_EQ(ui_.Unused(), 0u);
}

TEST_F(CompactTokenRoad, TheUsersOtherKeysGoOnlyOnASecondYes) {
  constexpr uint32_t kOlder = 27182818;
  {
    ScopedCompactPresets older({"BOB0002", "27182818"});
    Run(kUserPin);
  }
  ASSERT_EQ(PairsUnderLabel(kOlder), 1);

  // Cancel: nothing is made or deleted, and no box follows.
  ui_.AnswerBox("created by another card key", IDCANCEL);
  Run(kUserPin);
  EXPECT_EQ(PairsUnderLabel(kOlder), 1);
  EXPECT_EQ(PairsUnderLabel(), 0);

  // No: the new pair is made and "Public.iks" holds it; the older pair stays as it was.
  const auto older = Inspect().AttributesUnder("quilo27182818");
  ASSERT_EQ(older.size(), 2u);
  ui_.AnswerBox(kOtherKeysQuestion, IDNO);
  Run(kUserPin);
  EXPECT_EQ(status_, LoadResString(201));
  EXPECT_EQ(Inspect().WithLabel("quilo31415926").size(), 2u);
  EXPECT_EQ(Inspect().AttributesUnder("quilo27182818"), older);
  EXPECT_EQ(PublicKeyIn("Public.iks"), long(kSerial));

  // Yes: the older key goes, the new one is made (in place of the one before, after its
  // own question).
  ui_.AnswerBox(kSameSerialQuestion, IDYES);
  ui_.AnswerBox(kOtherKeysQuestion, IDYES);
  Run(kUserPin);
  EXPECT_EQ(status_, LoadResString(201));
  EXPECT_EQ(PairsUnderLabel(kOlder), 0);
  EXPECT_EQ(PairsUnderLabel(), 1);
  EXPECT_EQ(ui_.Unused(), 0u);
}

// The user's other pairs go only once the new pair stands: a generation that fails after
// the second Yes keeps them, and a removal refused after it names what is left while the
// new pair stays.
TEST_F(CompactTokenRoad, TheUsersOtherKeysOutliveAFailedGenerationAndAreToldWhenTheyStay) {
  constexpr uint32_t kOlder = 27182818;
  {
    ScopedCompactPresets older({"BOB0002", "27182818"});
    Run(kUserPin);
  }
  ASSERT_EQ(PairsUnderLabel(kOlder), 1);
  ASSERT_NO_FATAL_FAILURE(BehindTheShim());
  ShimState& shim = Shim();

  shim.Fail("C_GenerateKeyPair", CKR_DEVICE_ERROR, 0, 1);
  ui_.AnswerBox("created by another card key", IDYES);
  ui_.AnswerBox("Generation of new keys is not possible!", IDOK);
  Run(kUserPin);
  EXPECT_EQ(PairsUnderLabel(kOlder), 1) << "the older pair outlives the failed generation";
  EXPECT_EQ(PairsUnderLabel(), 0);

  shim.failures.clear();
  shim.Fail("C_DestroyObject", CKR_FUNCTION_FAILED, 0, 1);
  ui_.AnswerBox("created by another card key", IDYES);
  ui_.AnswerBox("The new key 31415926 is on the token, but older keys of \"BOB0002\" could not be deleted", IDOK);
  Run(kUserPin);
  EXPECT_EQ(status_, LoadResString(201));
  EXPECT_EQ(PairsUnderLabel(), 1);
  ASSERT_FALSE(ui_.Boxes().empty());
  EXPECT_NE(ui_.Boxes().back().text.find("Key 27182818: only its "), std::string::npos) << ui_.Boxes().back().text;
  EXPECT_EQ(ui_.Unused(), 0u);
}

// Two tokens under one label are two destinations, each kept by its place in the list:
// engine 6 sees the same token through its own copy of the module.
TEST_F(CompactTokenRoad, TwoTokensWithOneLabelAreTwoDestinations) {
  const std::string copy = home_.file("isbc.so");
  std::filesystem::copy_file(kSoftHsmModule, copy);
  CryptoLibDone();
  PointModule(kIsbcModule, copy);
  ASSERT_EQ(CryptoLibInit(), 0);
  LightTrovax dialog;
  ASSERT_TRUE(dialog.CreateFromTemplate(nullptr));
  dialog.ShowWindow(SW_SHOW);
  HWND combo = dialog.m_hWnd->Child(1116);
  std::vector<int> ours;
  for (size_t i = 1; i < combo->items.size(); ++i) {
    if (combo->items[i].find("compact") != std::string::npos) ours.push_back(int(i));
  }
  ASSERT_EQ(ours.size(), 2u) << "engine 2 and engine 6 each list the token";
  EXPECT_EQ(combo->items[size_t(ours[0])], combo->items[size_t(ours[1])]);
  ASSERT_EQ(dialog.devices.size(), combo->items.size() - 1);
  EXPECT_EQ(dialog.devices[size_t(ours[1] - 1)].engine, IsbcTokenEngine);

  ASSERT_TRUE(UserSelect(combo, ours[1]));
  EXPECT_EQ(dialog.SelectedDevice()->engine, IsbcTokenEngine) << "the second entry is engine 6's";
  slot_ = dialog.SelectedDevice()->index;
  ASSERT_TRUE(UserType(dialog.m_hWnd->Child(1110), kUserPin));
  ASSERT_TRUE(UserClick(dialog.m_hWnd->Child(1115)));
  EXPECT_EQ(dialog.GetDlgItemText(1112), LoadResString(201));
  dialog.DestroyWindow();
  EXPECT_EQ(PairsUnderLabel(), 1);
}

// The slot is read again before anything on the token changes: a token that is no longer
// the one the list named (another was put in its place) is touched in no way.
TEST_F(CompactTokenRoad, ATokenNoLongerInItsSlotTouchesNothing) {
  Run(kUserPin);
  ASSERT_EQ(PairsUnderLabel(), 1);
  const std::string publicIks = PublicIks();
  KeyDevice gone(slot_, EtTokenEngine, "SoftHSM\\another token");
  KeyHandle pub{};
  int code = 0;
  std::string error;
  const SecureString pin{std::string_view(kUserPin)};
  EXPECT_FALSE(GenerateKeysOnToken(&gone, &pub, kSerial, "BOB0002", pin, KeyFolderLook(home_.file("BOB0002"), {"Public.iks"}), 1024,
                                   &code, &error));
  EXPECT_EQ(error, LoadResString(172));  // "Insert Token!", and no question about the older pair
  EXPECT_EQ(PairsUnderLabel(), 1);
  EXPECT_EQ(PublicIks(), publicIks);
  (void)CloseKey(&pub);
}

TEST_F(CompactTokenRoad, ARemovalCutShortNamesTheHalfThatIsLeft) {
  Run(kUserPin);
  ASSERT_EQ(PairsUnderLabel(), 1);
  // The same token behind the test shim, whose first destroy is refused.
  ASSERT_NO_FATAL_FAILURE(BehindTheShim());
  ShimState& shim = Shim();
  shim.Fail("C_DestroyObject", CKR_FUNCTION_FAILED, 0, 1);
  ui_.AnswerBox("already contains a key generated on the card key", IDYES);
  ui_.AnswerBox("The older keys of this key card could not be deleted from the token.\nKey 31415926: only its ", IDOK);
  Run(kUserPin);
  ASSERT_FALSE(ui_.Boxes().empty());
  EXPECT_NE(ui_.Boxes().back().text.find(" key is still on the token.\nError code: -1"), std::string::npos)
      << ui_.Boxes().back().text;
  EXPECT_EQ(shim.generatedPublic.size(), 0u);  // no new pair over the half left
  EXPECT_EQ(ui_.Unused(), 0u);
}

// Anything under the new pair's label is asked about first, whichever half it is and
// whoever owns it; "No" leaves it exactly as it was, and "Yes" puts the new pair there.
TEST_F(CompactTokenRoad, HalfAPairUnderTheNewLabelIsAskedAbout) {
  struct Case {
    CK_OBJECT_CLASS kept;
    const char* owner;
  } const cases[] = {{CKO_PRIVATE_KEY, "BOB0002"}, {CKO_PUBLIC_KEY, "SOMEONE"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner);
    std::vector<TokenInspector::Attributes> before;
    {
      TokenInspector token = Inspect();
      token.DestroyAll();
      token.GenerateHalfPair("quilo31415926", c.owner, "id31415926", c.kept);
      before = token.AttributesUnder("quilo31415926");
    }
    ASSERT_EQ(before.size(), 1u);
    const size_t shown = ui_.Boxes().size();
    ui_.AnswerBox("already contains a key generated on the card key", IDNO);
    Run(kUserPin);
    EXPECT_EQ(ui_.Boxes().size(), shown + 1) << "the question, and no box after it";
    EXPECT_EQ(Inspect().AttributesUnder("quilo31415926"), before);

    ui_.AnswerBox("already contains a key generated on the card key", IDYES);
    Run(kUserPin);
    EXPECT_EQ(status_, LoadResString(201));
    EXPECT_EQ(Inspect().WithLabel("quilo31415926").size(), 2u);
  }
  EXPECT_EQ(ui_.Unused(), 0u);
}

// Keys of the token that cannot be read stop the road before any question, with the
// text the key-generation run shows for them.
TEST_F(CompactTokenRoad, KeysThatCannotBeReadStopTheRoadBeforeAnythingChanges) {
  Run(kUserPin);
  ASSERT_EQ(PairsUnderLabel(), 1);
  const auto before = Inspect().AttributesUnder("quilo31415926");
  ASSERT_NO_FATAL_FAILURE(BehindTheShim());
  ShimState& shim = Shim();
  for (const char* function : {"C_FindObjectsInit", "C_FindObjects", "C_GetAttributeValue"}) {
    SCOPED_TRACE(function);
    shim.Fail(function, CKR_DEVICE_ERROR);
    ui_.AnswerBox("The keys on the token could not be read", IDOK);
    Run(kUserPin);
    shim.failures.clear();
    ASSERT_FALSE(ui_.Boxes().empty());
    EXPECT_EQ(ui_.Boxes().back().text,
              "The keys on the token could not be read, so nothing on it has been changed.\nError code: -16");
    EXPECT_EQ(Inspect().AttributesUnder("quilo31415926"), before);
  }
  EXPECT_EQ(ui_.Unused(), 0u);
}

// A device change rebuilds the dialog's device list, also while a question of the road
// is open; here the list rebuilt finds no token. The road goes on with its own copy of the
// device it was given, and the key path recorded is the token's key number.
TEST_F(CompactTokenRoad, TheDeviceListRebuiltWhileAQuestionIsOpen) {
  constexpr uint32_t kOlder = 27182818;
  {
    TokenInspector token = Inspect();
    token.GenerateKeyPair("quilo27182818", "BOB0002", "id27182818");
    token.GenerateKeyPair("quilo31415926", "BOB0002", "id31415926");
  }
  int rebuilt = 0;
  Run(kUserPin, [&](LightTrovax& dialog) {
    ui_.AnswerBoxesBy([&](const MessageBoxRequest& box) {
      if ((box.type & MB_ICONQUESTION) == 0) return IDOK;
      Config::Instance()->tokensAvailable = 0;
      dialog.OnDeviceChange(0, 0);
      Config::Instance()->tokensAvailable = 1;
      ++rebuilt;
      return IDYES;
    });
  });
  ui_.AnswerBoxesBy({});
  EXPECT_EQ(rebuilt, 2) << "both questions";
  EXPECT_EQ(status_, LoadResString(201));
  EXPECT_EQ(PairsUnderLabel(kOlder), 0);
  EXPECT_EQ(PairsUnderLabel(), 1);
  EXPECT_EQ(Inspect().WithLabel("quilo31415926").size(), 2u);
  EXPECT_EQ(TodaysKeyPath(), "31415926");
}

// "Public.iks" is made once the new pair is on the token: when it fails, the box names
// the file, says the pair stands without its records and what went before it, and the
// next run replaces the pair after the question.
TEST_F(CompactTokenRoad, APublicIksThatCannotBeMadeSaysWhatTheTokenHolds) {
  const std::string withoutRecords =
      "Recording public key in the public.iks file is not possible!\nThe new key pair 31415926 is on the token, "
      "but not all of the files and records that go with it have been made; a new run replaces it.\n";
  struct Case {
    const char* earlier;   // the label of the pair already on the token
    const char* question;  // the question about it, answered yes
    std::string box;
  } const cases[] = {
      {"quilo31415926", "already contains a key generated on the card key",
       withoutRecords + "The earlier keys under number 31415926 were removed from the token before the new pair "
                        "was made."},
      {"quilo27182818", "created by another card key",
       withoutRecords + "The older keys of \"BOB0002\" have been kept on the token."},
  };
  ASSERT_NO_FATAL_FAILURE(BehindTheShim());
  ShimState& shim = Shim();
  const std::string publicIks = JoinPath(home_.file("BOB0002"), "Public.iks");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.earlier);
    const bool sameLabel = std::string(c.earlier) == "quilo31415926";
    std::vector<TokenInspector::Attributes> earlier;
    {
      TokenInspector token = Inspect();
      token.DestroyAll();
      token.GenerateKeyPair(c.earlier, "BOB0002", "id");
      earlier = token.AttributesUnder(c.earlier);
    }
    std::filesystem::remove(publicIks);
    shim.Fail("C_Sign", CKR_DEVICE_ERROR);  // "Public.iks" is signed on the token
    ui_.AnswerBox(c.question, IDYES);
    ui_.AnswerBox("Recording public key in the public.iks file is not possible!", IDOK);
    Run(kUserPin);
    shim.failures.clear();
    ASSERT_FALSE(ui_.Boxes().empty());
    EXPECT_EQ(ui_.Boxes().back().text, c.box);
    const auto left = Inspect().AttributesUnder("quilo31415926");
    EXPECT_EQ(left.size(), 2u);
    if (!sameLabel) {
      EXPECT_EQ(Inspect().AttributesUnder(c.earlier), earlier);
    }
    EXPECT_FALSE(std::filesystem::exists(publicIks));

    // The next run asks about the pair left behind, and replaces it.
    ui_.AnswerBox("already contains a key generated on the card key", IDYES);
    if (!sameLabel) ui_.AnswerBox(c.question, IDYES);
    Run(kUserPin);
    EXPECT_EQ(status_, LoadResString(201));
    EXPECT_EQ(Inspect().AttributesUnder("quilo31415926").size(), 2u);
    EXPECT_NE(Inspect().AttributesUnder("quilo31415926"), left);
    EXPECT_TRUE(std::filesystem::exists(publicIks));
  }
  EXPECT_EQ(ui_.Unused(), 0u);
}

// A "Public.iks" that is a link (here to the key file of another participant's folder)
// would be replaced by a plain file, not the file it names: the road is refused before
// the token is touched, although the new pair's label is taken and the owner has older
// pairs, which the road would otherwise have cleared after the user's yes.
TEST_F(CompactTokenRoad, ALinkedPublicIksIsRefusedBeforeTheTokenIsTouched) {
  const auto objects = PutTakenLabelAndOlderPair();
  const std::string keys = home_.file("BOB0002");
  const std::string theirs = home_.file("ALICE0001");
  fs::create_directories(keys);
  fs::create_directories(theirs);
  const std::string target = JoinPath(theirs, "Public.iks");
  ASSERT_TRUE(WriteFileAtomically(target, "the public key ALICE0001 registered"));
  fs::create_symlink(target, JoinPath(keys, "Public.iks"));

  ui_.AnswerBoxesBy(YesToEverything);
  Run(kUserPin);
  ui_.AnswerBoxesBy({});
  EXPECT_EQ(TokenObjects(), objects);
  ASSERT_EQ(ui_.Boxes().size(), 1u) << "the refusal, and no question before it";
  EXPECT_EQ(ui_.Boxes()[0].text,
            FormatText(LoadResString(467).c_str(), JoinPath(keys, "Public.iks").c_str(), keys.c_str()));
  EXPECT_NE(status_, LoadResString(201));
  ASSERT_TRUE(fs::is_symlink(JoinPath(keys, "Public.iks")));
  EXPECT_EQ(fs::read_symlink(JoinPath(keys, "Public.iks")).string(), target);
  EXPECT_EQ(ReadWholeFile(target).bytes, "the public key ALICE0001 registered");
  EXPECT_EQ(FolderFiles(theirs).size(), 1u);
}

// A key file named "public.iks" on disk (a folder made where case does not count) is the
// file the road replaces: the folder then holds that one file, with the new key.
TEST_F(CompactTokenRoad, APublicIksSpelledOtherwiseIsReplacedAsItIsSpelled) {
  for (const char* spelled : {"public.iks", "PUBLIC.IKS"}) {
    SCOPED_TRACE(spelled);
    { Inspect().DestroyAll(); }
    ui_.AnswerBoxesBy(YesToEverything);
    Run(kUserPin);
    ui_.AnswerBoxesBy({});
    ASSERT_EQ(status_, LoadResString(201));
    const std::string keys = home_.file("BOB0002");
    fs::rename(JoinPath(keys, "Public.iks"), JoinPath(keys, spelled));
    const std::string old = ReadWholeFile(JoinPath(keys, spelled)).bytes;

    ui_.AnswerBox(kSameSerialQuestion, IDYES);
    Run(kUserPin);
    EXPECT_EQ(status_, LoadResString(201));
    std::set<std::string> names;
    for (const auto& [name, bytes] : FolderFiles(keys)) names.insert(name);
    EXPECT_EQ(names, std::set<std::string>{spelled});
    EXPECT_NE(ReadWholeFile(JoinPath(keys, spelled)).bytes, old);
    EXPECT_EQ(PublicKeyIn(spelled), long(kSerial));
    fs::remove(JoinPath(keys, spelled));
  }
  EXPECT_EQ(ui_.Unused(), 0u);
}

// A key folder that cannot take the new "Public.iks" stops the road with the reason
// before anything on the token is read, asked about or changed, though the new pair's
// label is taken and the owner has older pairs; the old "Public.iks" stays in its place
// byte for byte, and no staging folder is left. A folder that takes nothing new cannot
// take the staging folder; an old "Public.iks" that cannot be moved cannot make way for
// the new one, which only trying to move it aside shows.
TEST_F(CompactTokenRoad, AKeyFolderThatCannotTakeTheNewPublicIksStopsTheRoadBeforeTheToken) {
  const auto objects = PutTakenLabelAndOlderPair();
  const std::string keys = home_.file("BOB0002");
  fs::create_directories(keys);
  ASSERT_TRUE(WriteFileAtomically(JoinPath(keys, "Public.iks"), "the public key registered before"));
  const auto files = FolderFiles(keys);
  struct Case {
    const char* what;
    bool fileFrozen;  // the flag on the old "Public.iks", else on the folder
    std::string box;
  } const cases[] = {
      // The dialog's own preparation of the folder only reads it: it is made already.
      {"the folder takes nothing new", false,
       LoadResString(193) + "\nCannot create a folder in " + keys + ": Operation not permitted."},
      {"the old Public.iks cannot be moved", true,
       LoadResString(193) + "\nCannot move " + keys + "/Public.iks to " + keys +
           "/.trovax-new-XXXXXX/Public.iks.kept: Operation not permitted."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t shown = ui_.Boxes().size();
    {
      std::optional<ImmutableFolder> folder;
      std::optional<ImmutableFile> file;
      const bool set = c.fileFrozen ? file.emplace(JoinPath(keys, "Public.iks")).Set() : folder.emplace(keys).Set();
      if (!set) GTEST_SKIP() << "the file system takes no immutable flag here";
      ui_.AnswerBoxesBy(YesToEverything);
      Run(kUserPin);
      ui_.AnswerBoxesBy({});
    }
    EXPECT_EQ(TokenObjects(), objects);
    EXPECT_EQ(FolderFiles(keys), files);
    ASSERT_EQ(ui_.Boxes().size(), shown + 1) << "the refusal, and no question before it";
    EXPECT_EQ(StagingNamed(ui_.Boxes().back().text), c.box);
    EXPECT_NE(status_, LoadResString(201));
    EXPECT_EQ(TodaysKeyPath(), "<no key>");
  }
}

// In a folder shared by several accounts (the sticky bit, as /tmp has it) an old
// "Public.iks" of another account cannot be moved by the account that runs the dialog:
// the road stops with the reason before anything on the token is read, asked about or
// changed, and the file stays, its owner's.
TEST_F(CompactTokenRoad, AnotherAccountsPublicIksInASharedFolderStopsTheRoadBeforeTheToken) {
  if (geteuid() != 0) GTEST_SKIP() << "other accounts need root";
  const uid_t owner = 65533, runner = 65534;
  const auto objects = PutTakenLabelAndOlderPair();
  const std::string keys = home_.file("BOB0002");
  fs::create_directories(keys);
  ASSERT_EQ(chmod(keys.c_str(), 01777), 0);
  fs::permissions(home_.path(), fs::perms::others_exec, fs::perm_options::add);
  ASSERT_TRUE(WriteFileAtomically(JoinPath(keys, "Public.iks"), "the public key of another account"));
  ASSERT_EQ(chown(JoinPath(keys, "Public.iks").c_str(), owner, owner), 0);
  const auto files = Tree(keys);
  // The account reaches the token's own files: only the refusal keeps the token as it was.
  ASSERT_EQ(chown(hsm_->dir().str().c_str(), runner, runner), 0);
  for (const auto& entry : fs::recursive_directory_iterator(hsm_->dir().path())) {
    ASSERT_EQ(lchown(entry.path().c_str(), runner, runner), 0);
  }

  OtherAccountStep step;
  ui_.AnswerBoxesBy(YesToEverything);
  Run(kUserPin, {}, [&](const std::function<void()>& click) {
    step = AsOtherAccount(runner, [&] {
      click();
      std::string boxes;
      for (const auto& box : ui_.Boxes()) boxes += box.text + '\x1f';
      return boxes;
    });
  });
  ui_.AnswerBoxesBy({});
  ASSERT_EQ(step.status, 0) << step.said;
  EXPECT_EQ(StagingNamed(step.said), LoadResString(193) + "\nCannot move " + keys + "/Public.iks to " + keys +
                                         "/.trovax-new-XXXXXX/Public.iks.kept: Operation not permitted.\x1f")
      << "the refusal alone, and no question before it";
  EXPECT_EQ(TokenObjects(), objects);
  EXPECT_EQ(Tree(keys), files) << "no staging folder left";
  struct stat st {};
  ASSERT_EQ(lstat(JoinPath(keys, "Public.iks").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, owner);
  EXPECT_EQ(TodaysKeyPath(), "<no key>");
}

// The dialog looks at its key folder once, before any question or change. "Public.iks"
// held by anything but a file, or by two entries that differ only in case, stops the
// road with one box that names what holds it, though the new pair's label is taken and
// the owner has older pairs: no question, the token as it was object for object, and the
// folder, with what the user keeps there, as it was.
TEST_F(CompactTokenRoad, WhatIsNoFileUnderPublicIksStopsTheRoadBeforeTheToken) {
  const auto objects = PutTakenLabelAndOlderPair();
  const std::string keys = home_.file("BOB0002");
  struct Case {
    const char* what;
    std::function<void()> put;
    std::string box;
  } const cases[] = {
      {"a folder under Public.iks",
       [&] {
         fs::create_directory(JoinPath(keys, "Public.iks"));
         ASSERT_TRUE(WriteFileAtomically(JoinPath(keys, "Public.iks/notes.txt"), "the user's notes"));
       },
       FormatText(LoadResString(511).c_str(), keys.c_str(), "Public.iks")},
      {"a FIFO under Public.iks", [&] { ASSERT_EQ(mkfifo(JoinPath(keys, "Public.iks").c_str(), 0600), 0); },
       FormatText(LoadResString(511).c_str(), keys.c_str(), "Public.iks")},
      {"two spellings of Public.iks",
       [&] {
         ASSERT_TRUE(WriteFileAtomically(JoinPath(keys, "Public.iks"), "the public key registered before"));
         ASSERT_TRUE(WriteFileAtomically(JoinPath(keys, "public.iks"), "a copy put there by hand"));
       },
       FormatText(LoadResString(510).c_str(), keys.c_str(), "Public.iks", "public.iks")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(keys);
    fs::create_directories(keys);
    c.put();
    const auto files = Tree(keys);
    const size_t shown = ui_.Boxes().size();
    ui_.AnswerBoxesBy(YesToEverything);
    Run(kUserPin);
    ui_.AnswerBoxesBy({});
    ASSERT_EQ(ui_.Boxes().size(), shown + 1) << "the refusal, and no question before it";
    EXPECT_EQ(ui_.Boxes().back().text, c.box);
    EXPECT_EQ(TokenObjects(), objects);
    EXPECT_EQ(Tree(keys), files);
    EXPECT_NE(status_, LoadResString(201));
    EXPECT_EQ(TodaysKeyPath(), "<no key>");
  }
}

// The new "Public.iks" goes in once the new pair is on the token. When it cannot be put
// in place, the box says that "Public.iks" could not be recorded, why, and what the token
// then holds; the old "Public.iks" stays in its place byte for byte, with no staging
// folder left, and the next run replaces the pair after the question.
TEST_F(CompactTokenRoad, APublicIksThatCannotBePutInPlaceSaysWhyAndWhatTheTokenHolds) {
  std::vector<TokenInspector::Attributes> earlier;
  {
    TokenInspector token = Inspect();
    token.GenerateKeyPair("quilo31415926", "BOB0002", "id31415926");
    earlier = token.AttributesUnder("quilo31415926");
  }
  const std::string keys = home_.file("BOB0002");
  fs::create_directories(keys);
  const std::string publicIks = JoinPath(keys, "Public.iks");
  ASSERT_TRUE(WriteFileAtomically(publicIks, "the public key registered before"));
  const auto files = Tree(keys);
  ui_.AnswerBox(kSameSerialQuestion, IDYES);
  ui_.AnswerBox(LoadResString(193), IDOK);
  {
    // The renames into the key folder's "Public.iks": the trial's move back, then the
    // commit's move of the new file.
    FileFailureSeam seam(
        {.failAtStep = 2, .pathSuffix = "/BOB0002/Public.iks", .onlyStep = FileStep::Rename, .errorNumber = EIO});
    Run(kUserPin);
    EXPECT_TRUE(seam.Triggered());
  }
  ASSERT_FALSE(ui_.Boxes().empty());
  const std::string reason = FormatText(
      LoadResString(440).c_str(), keys.c_str(),
      ("Cannot move " + keys + "/.trovax-new-XXXXXX/Public.iks to " + publicIks + ": Input/output error.").c_str());
  EXPECT_EQ(StagingNamed(ui_.Boxes().back().text),
            LoadResString(193) + "\n" + reason + "\n" + FormatText(LoadResString(475).c_str(), kSerial) + "\n" +
                FormatText(LoadResString(476).c_str(), kSerial));
  EXPECT_NE(status_, LoadResString(201));
  EXPECT_EQ(Tree(keys), files) << "the old Public.iks, and no staging folder";
  const auto made = Inspect().AttributesUnder("quilo31415926");
  EXPECT_EQ(made.size(), 2u);
  EXPECT_NE(made, earlier) << "the new pair stands";
  EXPECT_EQ(TodaysKeyPath(), "<no key>");

  // The next run asks about the pair left behind, and replaces it.
  ui_.AnswerBox(kSameSerialQuestion, IDYES);
  Run(kUserPin);
  EXPECT_EQ(status_, LoadResString(201));
  EXPECT_EQ(PublicKeyIn("Public.iks"), long(kSerial));
  EXPECT_NE(Inspect().AttributesUnder("quilo31415926"), made);
  EXPECT_EQ(ui_.Unused(), 0u);
}

// The road acts on the token only while the key folder's "Public.iks" is what its look
// found: the same spelling, and a file of the same size and bytes. A change to it while
// either question is open (a file where the look found none, another spelling, other
// bytes in its place, whether a copy put over it or the file rewritten, with its size and
// times as they were) stops the road after the user's yeses and before anything on the
// token changes, though the new pair's label is taken and the owner has older pairs: one
// box names the entry as it is spelled, what the user put there stays as it is, and no
// staging folder is left. The next run looks at the folder as it is then: where one file
// holds the name, it goes through and replaces that file as it is spelled.
TEST_F(CompactTokenRoad, APublicIksChangedWhileAQuestionIsOpenStopsTheRoadBeforeTheTokenChanges) {
  const std::string keys = home_.file("BOB0002");
  for (const unsigned question : {225u, 226u}) {
    for (const PublicIksChangeCase& c : kPublicIksChangesWhileAsked) {
      SCOPED_TRACE(std::string(c.what) + ", while question " + std::to_string(question) + " is open");
      { Inspect().DestroyAll(); }
      const auto objects = PutTakenLabelAndOlderPair();
      ForgetTodaysKeyPath();
      fs::remove_all(keys);
      fs::create_directories(keys);
      if (c.registered) {
        ASSERT_TRUE(WriteFileAtomically(JoinPath(keys, "Public.iks"), "the public key registered before"));
      }
      std::map<std::string, std::string> changed;
      const size_t shown = ui_.Boxes().size();
      ui_.AnswerBoxesBy([&](const MessageBoxRequest& box) {
        if (box.text == LoadResString(question)) {
          MakePublicIksChange(c.change, keys);
          changed = WithoutStagingFolders(Tree(keys));
        }
        return (box.type & MB_ICONQUESTION) ? IDYES : IDOK;
      });
      Run(kUserPin);
      ui_.AnswerBoxesBy({});
      ASSERT_EQ(ui_.Boxes().size(), shown + 3) << "both questions and the refusal";
      EXPECT_EQ(ui_.Boxes()[shown].text, LoadResString(225));
      EXPECT_EQ(ui_.Boxes()[shown + 1].text, LoadResString(226));
      EXPECT_EQ(ui_.Boxes().back().text,
                LoadResString(193) + "\n" + FormatText(LoadResString(533).c_str(), keys.c_str(), c.named));
      EXPECT_NE(status_, LoadResString(201));
      EXPECT_EQ(TokenObjects(), objects);
      EXPECT_EQ(Tree(keys), changed) << "what the user left there, and no staging folder";
      EXPECT_NE(TodaysKeyPath(), "31415926");

      // Two spellings are the next look's to refuse; one file is replaced as it is spelled.
      const std::vector<std::string> spellings = PublicIksSpellingsIn(changed);
      if (spellings.size() != 1) continue;
      ui_.AnswerBoxesBy(YesToEverything);
      Run(kUserPin);
      ui_.AnswerBoxesBy({});
      EXPECT_EQ(status_, LoadResString(201));
      EXPECT_EQ(PublicIksSpellingsIn(FolderFiles(keys)), spellings);
      EXPECT_EQ(PublicKeyIn(spellings[0]), long(kSerial));
      EXPECT_TRUE(Inspect().WithLabel("quilo27182818").empty());
      EXPECT_EQ(TodaysKeyPath(), "31415926");
    }
  }
}

// The road tries moving the old "Public.iks" aside and back before it opens the token. A
// trial cut short leaves the file aside, in the road's staging folder under the record
// of the trial, and the next run puts it back before anything else.
class CompactTrialMove : public CompactTokenRoad {
 protected:
  // The folder with the old "Public.iks" alone; the token with the new pair's label
  // taken and an older pair of the owner's; nothing recorded. What the token holds.
  std::map<std::string, std::vector<TokenInspector::Attributes>> StartOver() {
    { Inspect().DestroyAll(); }
    auto objects = PutTakenLabelAndOlderPair();
    ForgetTodaysKeyPath();
    fs::remove_all(keys_);
    fs::create_directories(keys_);
    EXPECT_TRUE(WriteFileAtomically(publicIks_, kRegistered));
    return objects;
  }

  // The next run, yes to both questions: its recovery says that the file was put back
  // (`told`), or says nothing where nothing had been moved; by the first question,
  // "Public.iks" holds `bytes` again and the `staging` folder it was kept in is gone;
  // then the road goes through.
  void ExpectTheNextRunPutsPublicIksBack(const std::string& bytes, const std::string& staging, bool told) {
    const size_t shown = ui_.Boxes().size();
    bool asked = false;
    ui_.AnswerBoxesBy([&](const MessageBoxRequest& box) {
      if (box.text == LoadResString(225)) {
        asked = true;
        EXPECT_EQ(ReadWholeFile(publicIks_).bytes, bytes);
        EXPECT_FALSE(fs::exists(staging));
      }
      return YesToEverything(box);
    });
    Run(kUserPin);
    ui_.AnswerBoxesBy({});
    EXPECT_TRUE(asked);
    std::vector<std::string> expected = {LoadResString(225), LoadResString(226)};
    if (told) expected.insert(expected.begin(), FormatText(LoadResString(531).c_str(), keys_.c_str()));
    std::vector<std::string> texts;
    for (size_t i = shown; i < ui_.Boxes().size(); ++i) texts.push_back(ui_.Boxes()[i].text);
    ASSERT_EQ(texts, expected);
    if (told) {
      EXPECT_EQ(ui_.Boxes()[shown].caption, LoadResString(182));
    }
    EXPECT_EQ(status_, LoadResString(201));
    EXPECT_EQ(PublicKeyIn("Public.iks"), long(kSerial));
    EXPECT_EQ(PublicIksSpellingsIn(FolderFiles(keys_)), std::vector<std::string>{"Public.iks"});
    EXPECT_TRUE(StagingFoldersIn(keys_).empty());
    EXPECT_TRUE(Inspect().WithLabel("quilo27182818").empty());
  }

  static constexpr const char* kRegistered = "the public key registered before";
  const std::string keys_ = home_.file("BOB0002");
  const std::string publicIks_ = JoinPath(keys_, "Public.iks");
};

// A trial whose move back fails stops the road before the token is opened: the box says
// that no keys were made, why the file could not be put back (after what the move aside
// found, when that failed too) and in which staging folder it is kept. The token is as
// it was, and the file lies there byte for byte; the next run puts it back and says so.
// The same in Russian.
TEST_F(CompactTrialMove, ATrialThatCannotPutPublicIksBackKeepsItForTheNextRun) {
  for (const bool russian : {false, true}) {
    std::optional<RussianUser> user;
    if (russian) user.emplace();
    for (const TrialMoveBackFailureCase& c : kTrialMoveBackFailures) {
      SCOPED_TRACE(std::string(c.what) + (russian ? ", in Russian" : ""));
      const auto objects = StartOver();
      const std::string bytes = c.changedFirst ? kRewrittenBeforeTheMove : kRegistered;
      const size_t shown = ui_.Boxes().size();
      ui_.AnswerBoxesBy(YesToEverything);
      {
        FileFailureSeam seam(TrialMoveBackFails(keys_, c.changedFirst));
        Run(kUserPin);
        EXPECT_TRUE(seam.Triggered());
      }
      ui_.AnswerBoxesBy({});
      ASSERT_EQ(ui_.Boxes().size(), shown + 1) << "the refusal, and no question before it";
      const std::vector<std::string> stagings = StagingFoldersIn(keys_);
      ASSERT_EQ(stagings.size(), 1u);
      const std::string aside = JoinPath(stagings[0], "Public.iks.kept");
      std::string reason =
          FormatText(LoadResString(488).c_str(), aside.c_str(), publicIks_.c_str(), SystemErrorText(EIO).c_str());
      // The file aside is not the one the folder held: the box says that much of it, and
      // not that it stays where it was.
      if (c.changedFirst) reason = FormatText(LoadResString(536).c_str(), publicIks_.c_str()) + "\n" + reason;
      EXPECT_EQ(ui_.Boxes().back().text, LoadResString(193) + "\n" +
                                             FormatText(LoadResString(530).c_str(), publicIks_.c_str(),
                                                        reason.c_str(), stagings[0].c_str()));
      if (russian) {
        // The road's own text names the file as "public.iks".
        ExpectBoxesReadInRussian(ui_.Boxes(), shown,
                                 {keys_, publicIks_, stagings[0], aside, "Public.iks", "public.iks"});
      }
      EXPECT_NE(status_, LoadResString(201));
      EXPECT_EQ(TokenObjects(), objects);
      EXPECT_FALSE(fs::exists(publicIks_));
      EXPECT_EQ(ReadWholeFile(aside).bytes, bytes);
      EXPECT_NE(TodaysKeyPath(), "31415926");

      const size_t before = ui_.Boxes().size();
      ExpectTheNextRunPutsPublicIksBack(bytes, stagings[0], true);
      if (russian) ExpectBoxesReadInRussian(ui_.Boxes(), before, {keys_, "BOB0002", "compact"});
    }
  }
}

// A run ended during its trial, as a kill ends it, leaves the trial's record: the next
// run puts the file back before anything else, and tells of it only when the file had
// been moved. A run ended before its move aside has changed nothing in the folder.
TEST_F(CompactTrialMove, ARunEndedDuringItsTrialIsPutRightByTheNextRun) {
  struct Case {
    const char* what;
    const char* renameInto;  // the rename the run ends at, by where it goes
    bool moved;              // whether "Public.iks" was aside when the run ended
  } const cases[] = {
      {"ended at the move aside", "/Public.iks.kept", false},
      {"ended at the move back", "/BOB0002/Public.iks", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto objects = StartOver();
    int status = -1;
    Run(kUserPin, {}, [&](const std::function<void()>& click) {
      status = ClickEndedAtRename(c.renameInto, click);
    });
    ASSERT_EQ(status, kSeamEndedProcess);
    const std::vector<std::string> stagings = StagingFoldersIn(keys_);
    ASSERT_EQ(stagings.size(), 1u) << "the ended run's staging folder";
    EXPECT_EQ(fs::exists(publicIks_), !c.moved);
    EXPECT_EQ(fs::exists(JoinPath(stagings[0], "Public.iks.kept")), c.moved);
    EXPECT_EQ(TokenObjects(), objects);
    ExpectTheNextRunPutsPublicIksBack(kRegistered, stagings[0], c.moved);
  }
  EXPECT_EQ(ui_.Unused(), 0u);
}

// A Russian user reads Russian on the compact dialog's token road: both questions, the
// status line, and every refusal, the system's own text for a failure included; only the
// paths, the names of files, the token's label and the user's identifier stand as they
// are.
TEST_F(CompactTokenRoad, ARussianUserReadsEveryBoxInRussian) {
  const std::string keys = home_.file("BOB0002");
  const std::string publicIks = JoinPath(keys, "Public.iks");
  RussianUser russian;
  bool frozenSkipped = false;
  for (const PublicIksFailureCase& f : kPublicIksFailures) {
    SCOPED_TRACE(f.what);
    { Inspect().DestroyAll(); }
    (void)PutTakenLabelAndOlderPair();
    fs::remove_all(keys);
    fs::create_directories(keys);
    ASSERT_TRUE(WriteFileAtomically(publicIks, "the public key registered before"));
    std::string pin = f.failure == PublicIksFailure::WrongPin ? "0000-wrong" : kUserPin;
    PlantedPublicIksFailure planted(f.failure, keys);
    if (!planted.Planted()) {
      frozenSkipped = true;
      continue;
    }
    const size_t shown = ui_.Boxes().size();
    ui_.AnswerBoxesBy(YesToEverything);
    Run(pin);
    ui_.AnswerBoxesBy({});
    planted.Lift();
    ASSERT_GT(ui_.Boxes().size(), shown);
    const std::string last = ui_.Boxes().back().text;
    if (f.error != 0) {
      EXPECT_NE(last.find(SystemErrorText(f.error)), std::string::npos) << last;
    }
    std::vector<std::string> named = {keys,         publicIks, JoinPath(keys, "public.iks"), "Public.iks",
                                      "public.iks", "compact", "BOB0002"};
    static const std::regex staging("\\.trovax-new-[A-Za-z0-9]{6}");
    for (std::sregex_iterator it(last.begin(), last.end(), staging), end; it != end; ++it) {
      const std::string path = JoinPath(keys, it->str());
      for (const char* name : {"", "Public.iks", "Public.iks.kept"}) {
        named.push_back(*name ? JoinPath(path, name) : path);
      }
    }
    ExpectBoxesReadInRussian(ui_.Boxes(), shown, named);
    EXPECT_TRUE(ReadsInRussian(status_));
    EXPECT_NE(status_, LoadResString(201));
  }

  // The new pair's label taken and an older pair of the owner's: a question for each.
  { Inspect().DestroyAll(); }
  (void)PutTakenLabelAndOlderPair();
  fs::remove_all(keys);
  fs::create_directories(keys);
  ASSERT_TRUE(WriteFileAtomically(publicIks, "the public key registered before"));
  const size_t shown = ui_.Boxes().size();
  ui_.AnswerBoxesBy(YesToEverything);
  Run(kUserPin);
  ui_.AnswerBoxesBy({});
  EXPECT_EQ(ui_.Boxes().size(), shown + 2) << "the two questions";
  ExpectBoxesReadInRussian(ui_.Boxes(), shown, {"BOB0002", "compact"});
  EXPECT_EQ(status_, LoadResString(201));
  EXPECT_TRUE(ReadsInRussian(status_));
  EXPECT_EQ(PublicKeyIn("Public.iks"), long(kSerial));
  if (frozenSkipped) GTEST_SKIP() << "the file system takes no immutable flag here";
}

}  // namespace
