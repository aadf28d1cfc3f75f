// "Generate" with the keys on a token: the key pair from the key card on the token under
// its labels, "Public.iks" signed by it, the key's number as the registry value; the
// older pairs of the card's owner replaced only after the user's yes and only once the
// new pair exists; nothing on the token touched before the token, the PIN and the card
// are checked.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>

#include "app/helpers/run_helpers.h"
#include "base/file_failure_seam.h"
#include "platform/registry/reg_key.h"
#include "signature/keys/key_operations.h"
#include "tests/app/immutable_folder.h"
#include "tests/app/public_iks_failures.h"
#include "tests/app/other_account.h"
#include "tests/app/recovery_box.h"
#include "tests/app/russian_boxes.h"
#include "tests/app/runs/token_road/token_road_fixture.h"
#include "tests/app/ended_step.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kGenerated = "Keys have been successfully generated.";
constexpr const char* kOldKeysQuestion = "On the device already contains a key generated on the card key.";
constexpr const char* kWrongPin = "Device road\nIncorrect code phrase selected!\n";

std::string RegistryValue(const std::string& name) {
  CRegKey key;
  std::string value;
  if (key.Open(HKEY_CURRENT_USER, "Software\\ZemkoCom\\Keys") != RegStatus::Success) return "<no key>";
  if (key.QueryStringValue(name, value) != RegStatus::Success) return "<no value>";
  return value;
}

// The key folder and the registry as before any run, for the next row of a table.
void ForgetEarlierRuns(const std::string& keys) {
  fs::remove(keys + "/Public.iks");
  CRegKey key;
  if (key.Open(HKEY_CURRENT_USER, "Software\\ZemkoCom\\Keys") == RegStatus::Success) {
    (void)key.DeleteValue("Key: DEALER7");
  }
}

// Yes to every question, OK to every other box.
int YesToEverything(const MessageBoxRequest& box) { return (box.type & MB_ICONQUESTION) ? IDYES : IDOK; }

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
    else if (fs::is_regular_file(status)) tree[name] = ReadFileBytes(it->path().string());
    else tree[name] = "<other>";
  }
  return tree;
}

// `text` with the letters that make each staging folder's name its own as "XXXXXX".
std::string StagingNamed(const std::string& text) {
  static const std::regex staging("\\.trovax-new-[A-Za-z0-9]{6}");
  return std::regex_replace(text, staging, ".trovax-new-XXXXXX");
}

TEST_F(TokenRoadTest, MakesThePairOnTheTokenWithPublicIksAndTheRegistryValue) {
  Expect(kGenerated, IDOK);
  GenerateOnToken(OnToken("DEALER7", 4711));
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0].find(kGenerated), 0u);
  {
    TokenInspector token(EtTokenEngine, kTokenPin);
    const auto objects = token.WithLabel("quilo4711");
    ASSERT_EQ(objects.size(), 2u);
    for (CK_OBJECT_HANDLE object : objects) {
      const std::vector<uint8_t> subject = token.Bytes(object, CKA_SUBJECT);
      EXPECT_NE(std::string(subject.begin(), subject.end()).find("DEALER7"), std::string::npos);
    }
  }
  // "Public.iks" holds the new public key, certified by the new secret key on the token.
  KeyHandle key{};
  ASSERT_EQ(OpenPublicKeyFromFile(0, (keys + "/Public.iks").c_str(), 0, &key, nullptr), 0);
  EXPECT_EQ(key.serial, 4711u);
  KeyHandle checked{};
  EXPECT_EQ(OpenPublicKeyFromFile(0, (keys + "/Public.iks").c_str(), 0, &checked, &key), 0);
  (void)CloseKey(&checked);
  (void)CloseKey(&key);
  EXPECT_EQ(DocumentsIn(keys + "/Public.iks"), 1);
  EXPECT_EQ(RegistryValue("Key: DEALER7"), "4711");
  EXPECT_FALSE(fs::exists(keys + "/secret.key"));
  EXPECT_FALSE(fs::exists(keys + "/pubkeys.key"));
}

TEST_F(TokenRoadTest, OlderPairsOfTheOwnerGoOnlyAfterYesAndOtherUsersKeysStay) {
  PutKeyPair(1001, "DEALER7");
  PutKeyPair(1002, "dealer7");
  PutKeyPair(2001, "OTHER");

  Expect(kOldKeysQuestion, IDNO);
  GenerateOnToken(OnToken("DEALER7", 4711));
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(KeyObjects(1001), 2u);
  EXPECT_EQ(KeyObjects(1002), 2u);
  EXPECT_EQ(KeyObjects(4711), 0u);
  EXPECT_FALSE(fs::exists(keys + "/Public.iks"));

  Expect(kOldKeysQuestion, IDYES);
  Expect(kGenerated, IDOK);
  GenerateOnToken(OnToken("DEALER7", 4711));
  ASSERT_EQ(BoxTexts().size(), 3u);  // one question per run
  EXPECT_EQ(KeyObjects(1001), 0u);
  EXPECT_EQ(KeyObjects(1002), 0u);
  EXPECT_EQ(KeyObjects(4711), 2u);
  EXPECT_EQ(KeyObjects(2001), 2u);
}

TEST_F(TokenRoadTest, APairOfTheSameSerialIsReplacedByTheNewOne) {
  PutKeyPair(4711, "DEALER7");
  PutKeyPair(1001, "DEALER7");
  Expect(kOldKeysQuestion, IDYES);
  Expect(kGenerated, IDOK);
  GenerateOnToken(OnToken("DEALER7", 4711));
  EXPECT_EQ(KeyObjects(4711), 2u);
  EXPECT_EQ(KeyObjects(1001), 0u);
  KeyHandle key{};
  ASSERT_EQ(OpenPublicKeyFromFile(0, (keys + "/Public.iks").c_str(), 0, &key, nullptr), 0);
  (void)CloseKey(&key);
}

// "Public.iks" is replaced only once the new pair is on the token; a link there, which
// the new file would take the place of, is refused before the token is touched.
TEST_F(TokenRoadTest, ALinkedPublicIksStopsTheRunBeforeTheToken) {
  PutKeyPair(4711, "DEALER7");
  const std::string elsewhere = dir.file("Public.iks");
  WriteFileBytes(elsewhere, "the public key registered before");
  fs::create_symlink(elsewhere, keys + "/Public.iks");
  Expect("is a symbolic link", IDOK);
  GenerateOnToken(OnToken("DEALER7", 4711));
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0], FormatText(LoadResString(467).c_str(), (keys + "/Public.iks").c_str(), keys.c_str()));
  EXPECT_EQ(KeyObjects(4711), 2u) << "the earlier pair, not asked about";
  EXPECT_TRUE(fs::is_symlink(keys + "/Public.iks"));
  EXPECT_EQ(ReadFileBytes(elsewhere), "the public key registered before");
}

// A key folder that cannot take the new "Public.iks" stops the run with the reason before
// anything on the token is read, asked about or changed, though the new pair's label is
// taken and the owner has older pairs; the folder stays as it was, the old "Public.iks"
// in its place byte for byte, and no staging folder is left. A folder that takes nothing
// new cannot take the staging folder; an old "Public.iks" that cannot be moved cannot
// make way for the new one, which only trying to move it aside shows.
TEST_F(TokenRoadTest, AKeyFolderThatCannotTakeTheNewPublicIksStopsTheRunBeforeTheToken) {
  PutKeyPair(4711, "DEALER7");
  PutKeyPair(1001, "DEALER7");
  WriteFileBytes(keys + "/Public.iks", "the public key registered before");
  const auto objects = TokenObjects();
  ASSERT_EQ(objects.size(), 2u);
  const auto files = FolderContents(keys);
  struct Case {
    const char* what;
    bool fileFrozen;  // the flag on the old "Public.iks", else on the folder
    std::string box;
  } const cases[] = {
      // The run's recovery and its lock only read the folder.
      {"the folder takes nothing new", false,
       LoadResString(200) + "\nCannot create a folder in " + keys + ": Operation not permitted."},
      {"the old Public.iks cannot be moved", true,
       LoadResString(200) + "\nCannot move " + keys + "/Public.iks to " + keys +
           "/.trovax-new-XXXXXX/Public.iks.kept: Operation not permitted."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t shown = BoxTexts().size();
    {
      std::optional<ImmutableFolder> folder;
      std::optional<ImmutableFile> file;
      const bool set = c.fileFrozen ? file.emplace(keys + "/Public.iks").Set() : folder.emplace(keys).Set();
      if (!set) GTEST_SKIP() << "the file system takes no immutable flag here";
      ui.AnswerBoxesBy(YesToEverything);
      GenerateOnToken(OnToken("DEALER7", 4711));
      ui.AnswerBoxesBy({});
    }
    EXPECT_EQ(TokenObjects(), objects);
    EXPECT_EQ(FolderContents(keys), files);
    ASSERT_EQ(BoxTexts().size(), shown + 1) << "the refusal, and no question before it";
    EXPECT_EQ(StagingNamed(BoxTexts().back()), c.box);
    EXPECT_EQ(RegistryValue("Key: DEALER7"), "<no key>");
  }
}

// In a folder shared by several accounts (the sticky bit, as /tmp has it) an old
// "Public.iks" of another account cannot be moved by the account that runs the program:
// its run stops with the reason before anything on the token is read, asked about or
// changed, and the file stays, its owner's.
TEST_F(TokenRoadTest, AnotherAccountsPublicIksInASharedFolderStopsTheRunBeforeTheToken) {
  if (geteuid() != 0) GTEST_SKIP() << "other accounts need root";
  const uid_t owner = 65533, runner = 65534;
  PutKeyPair(4711, "DEALER7");
  PutKeyPair(1001, "DEALER7");
  const auto objects = TokenObjects();
  ASSERT_EQ(objects.size(), 2u);
  const RunInput input = OnToken("DEALER7", 4711);
  ASSERT_EQ(chmod(keys.c_str(), 01777), 0);
  WriteFileBytes(keys + "/Public.iks", "the public key of another account");
  ASSERT_EQ(chown((keys + "/Public.iks").c_str(), owner, owner), 0);
  const auto files = Tree(keys);
  // The run's account reaches the card, the key folder and the token's own files: only
  // the refusal keeps the token as it was.
  fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
  ASSERT_EQ(chown(TokenFolder().c_str(), runner, runner), 0);
  for (const auto& entry : fs::recursive_directory_iterator(TokenFolder())) {
    ASSERT_EQ(lchown(entry.path().c_str(), runner, runner), 0);
  }

  OtherAccountStep step;
  ui.AnswerBoxesBy(YesToEverything);
  GenerateOnToken(input, {}, [&](const std::function<void()>& click) {
    step = AsOtherAccount(runner, [&] {
      click();
      std::string boxes;
      for (const std::string& text : BoxTexts()) boxes += text + '\x1f';
      return boxes;
    });
  });
  ui.AnswerBoxesBy({});
  ASSERT_EQ(step.status, 0) << step.said;
  EXPECT_EQ(StagingNamed(step.said), LoadResString(200) + "\nCannot move " + keys + "/Public.iks to " + keys +
                                         "/.trovax-new-XXXXXX/Public.iks.kept: Operation not permitted.\x1f")
      << "the refusal alone, and no question before it";
  EXPECT_EQ(TokenObjects(), objects);
  EXPECT_EQ(Tree(keys), files) << "no staging folder left";
  struct stat st {};
  ASSERT_EQ(lstat((keys + "/Public.iks").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, owner);
  EXPECT_EQ(RegistryValue("Key: DEALER7"), "<no key>");
}

// The run looks at its key folder once, before its first question or change. A name it
// uses held by anything but a file, or by two entries that differ only in case, stops
// the run with one box that names what holds it, though the new pair's label is taken and
// the owner has older pairs: no question, the token as it was object for object, and
// the folder, with what the user keeps under those names, as it was.
TEST_F(TokenRoadTest, WhatIsNoKeyFileUnderAKeyFileNameStopsTheRunBeforeAnythingElse) {
  PutKeyPair(4711, "DEALER7");
  PutKeyPair(1001, "DEALER7");
  const auto objects = TokenObjects();
  ASSERT_EQ(objects.size(), 2u);
  const std::string elsewhere = dir.file("elsewhere");
  fs::create_directories(elsewhere);
  WriteFileBytes(elsewhere + "/notes.txt", "the user's notes");
  const std::string registered = "the public key registered before";
  auto folderUnder = [&](const char* name) {
    return [this, name, registered] {
      fs::create_directory(keys + "/" + name);
      WriteFileBytes(keys + "/" + name + "/notes.txt", "the user's notes");
      if (std::string(name) != "Public.iks") WriteFileBytes(keys + "/Public.iks", registered);
    };
  };
  auto notAFile = [&](const char* name) { return FormatText(LoadResString(511).c_str(), keys.c_str(), name); };
  struct Case {
    const char* what;
    std::function<void()> put;
    std::string box;
  } const cases[] = {
      {"a folder under Public.iks", folderUnder("Public.iks"), notAFile("Public.iks")},
      {"a FIFO under Public.iks", [&] { ASSERT_EQ(mkfifo((keys + "/Public.iks").c_str(), 0600), 0); },
       notAFile("Public.iks")},
      {"a link to a folder under public.iks", [&] { fs::create_directory_symlink(elsewhere, keys + "/public.iks"); },
       notAFile("public.iks")},
      {"a folder under random.bin", folderUnder("random.bin"), notAFile("random.bin")},
      {"a folder under pubkeys.key", folderUnder("pubkeys.key"), notAFile("pubkeys.key")},
      {"two spellings of Public.iks",
       [&] {
         WriteFileBytes(keys + "/Public.iks", registered);
         WriteFileBytes(keys + "/public.iks", "a copy put there by hand");
       },
       FormatText(LoadResString(510).c_str(), keys.c_str(), "Public.iks", "public.iks")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(keys);
    fs::create_directories(keys);
    c.put();
    const auto files = Tree(keys);
    const size_t shown = BoxTexts().size();
    ui.AnswerBoxesBy(YesToEverything);
    GenerateOnToken(OnToken("DEALER7", 4711));
    ui.AnswerBoxesBy({});
    ASSERT_EQ(BoxTexts().size(), shown + 1) << "the refusal, and no question before it";
    EXPECT_EQ(BoxTexts().back(), c.box);
    EXPECT_EQ(TokenObjects(), objects);
    EXPECT_EQ(Tree(keys), files);
    EXPECT_EQ(Tree(elsewhere), (std::map<std::string, std::string>{{"notes.txt", "the user's notes"}}));
    EXPECT_EQ(RegistryValue("Key: DEALER7"), "<no key>");
  }
}

TEST_F(TokenRoadTest, AFailedGenerationAfterYesKeepsTheOlderPairs) {
  PutKeyPair(1001, "DEALER7");
  PutKeyPair(1002, "DEALER7");
  shim->Fail("C_GenerateKeyPair", CKR_FUNCTION_FAILED);
  Expect(kOldKeysQuestion, IDYES);
  Expect("Key generation error!\nError code: -24", IDOK);
  GenerateOnToken(OnToken("DEALER7", 4711));
  ASSERT_EQ(BoxTexts().size(), 2u);
  EXPECT_EQ(BoxTexts()[1], "Key generation error!\nError code: -24");
  EXPECT_EQ(KeyObjects(1001), 2u);
  EXPECT_EQ(KeyObjects(1002), 2u);
  EXPECT_EQ(RegistryValue("Key: DEALER7"), "<no key>");
  EXPECT_FALSE(fs::exists(keys + "/Public.iks"));
}

TEST_F(TokenRoadTest, AWrongPinIsNamedAndNothingChanges) {
  PutKeyPair(1001, "DEALER7");
  RunInput input = OnToken("DEALER7", 4711);
  input.phrase = input.repeat = "4321";
  Expect(kWrongPin, IDOK);
  GenerateOnToken(input);
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0].find(kWrongPin), 0u) << BoxTexts()[0];
  EXPECT_EQ(BoxTexts()[0].find("Error code"), std::string::npos);
  EXPECT_EQ(KeyObjects(1001), 2u);
  EXPECT_EQ(KeyObjects(4711), 0u);
}

TEST_F(TokenRoadTest, AnEngineNotReadyAtTheFirstAttemptIsAskedOnceMore) {
  // The three readings of the token's keys (the owner's keys, then secret and public
  // keys by number) open a session each; the generation's first fails.
  shim->Fail("C_OpenSession", CKR_DEVICE_ERROR, 3, 1);
  Expect(kGenerated, IDOK);
  GenerateOnToken(OnToken("DEALER7", 4711));
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(shim->failures["C_OpenSession"].times, 0);
  EXPECT_EQ(KeyObjects(4711), 2u);
}

TEST_F(TokenRoadTest, ATokenGoneSinceThePageListedItTouchesNothing) {
  PutKeyPair(1001, "DEALER7");
  struct Case {
    const char* function;
    CK_RV rv;
  } cases[] = {{"C_GetTokenInfo", CKR_TOKEN_NOT_PRESENT}, {"C_GetSlotList", CKR_DEVICE_REMOVED}};
  size_t boxes = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    Expect("Insert Token!", IDOK);
    GenerateOnToken(OnToken("DEALER7", 4711), [&](CMyPropertySheet&) { shim->Fail(c.function, c.rv); });
    shim->failures.clear();
    ASSERT_EQ(BoxTexts().size(), ++boxes);
    EXPECT_EQ(BoxTexts().back(), "Insert Token!");
  }
  EXPECT_EQ(KeyObjects(1001), 2u);
  EXPECT_EQ(KeyObjects(4711), 0u);
}

TEST_F(TokenRoadTest, AKeyCardThatDoesNotParseStopsBeforeTheToken) {
  PutKeyPair(1001, "DEALER7");
  RunInput input = OnToken("DEALER7", 4711);
  std::string card = ReadFileBytes(input.cardFile);
  card[card.find("4711")] = '5';  // the check line no longer fits
  WriteFileBytes(input.cardFile, card);
  Expect("Error when reading key card.", IDOK);
  GenerateOnToken(input);
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0].find("Error when reading key card.\nError code: "), 0u) << BoxTexts()[0];
  EXPECT_EQ(KeyObjects(1001), 2u);
}

TEST_F(TokenRoadTest, OlderPairsThatCannotBeDeletedAreReportedAndTheNewPairStands) {
  PutKeyPair(1001, "DEALER7");
  PutKeyPair(1002, "DEALER7");
  shim->Fail("C_DestroyObject", CKR_FUNCTION_FAILED);
  Expect(kOldKeysQuestion, IDYES);
  Expect("The new key 4711 is on the token, but older keys of \"DEALER7\" could not be deleted", IDOK);
  Expect(kGenerated, IDOK);
  GenerateOnToken(OnToken("DEALER7", 4711));
  ASSERT_EQ(BoxTexts().size(), 3u);
  EXPECT_EQ(BoxTexts()[1],
            "The new key 4711 is on the token, but older keys of \"DEALER7\" could not be deleted from it "
            "(error code -1).\n"
            "Key 1001: both its secret key and its public key are still on the token.\n"
            "Key 1002: both its secret key and its public key are still on the token.");
  shim->failures.clear();
  EXPECT_EQ(KeyObjects(4711), 2u);
  EXPECT_EQ(KeyObjects(1001), 2u);
  EXPECT_EQ(KeyObjects(1002), 2u);
  EXPECT_EQ(RegistryValue("Key: DEALER7"), "4711");
}

// What holds the new pair's label goes after the user's yes and before the pair is made.
// When the token refuses to remove it, the run stops there with the reason and what is
// left under the label: no new pair is made over it, and "Public.iks" is not touched.
TEST_F(TokenRoadTest, ALabelThatCannotBeClearedStopsTheRunBeforeThePairIsMade) {
  const std::string notCleared = "The older keys of this key card could not be deleted from the token.";
  struct Case {
    const char* what;
    int times;         // destroys refused, from the first; -1 every one
    size_t left;       // objects left under the label
  } const cases[] = {
      {"every removal refused", -1, 2},
      {"the first removal refused", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    { TokenInspector(EtTokenEngine, kTokenPin).DestroyAll(); }
    PutKeyPair(4711, "DEALER7");
    fs::remove_all(keys);
    fs::create_directories(keys);
    WriteFileBytes(keys + "/Public.iks", "the public key registered before");
    const auto files = FolderContents(keys);
    const auto objects = TokenObjects();
    const auto before = TokenInspector(EtTokenEngine, kTokenPin).AttributesUnder("quilo4711");
    ASSERT_EQ(before.size(), 2u);
    const size_t generated = shim->generatedPublic.size();
    const size_t shown = BoxTexts().size();
    shim->Fail("C_DestroyObject", CKR_FUNCTION_FAILED, 0, c.times);
    Expect(kOldKeysQuestion, IDYES);
    Expect(notCleared, IDOK);
    GenerateOnToken(OnToken("DEALER7", 4711));
    shim->failures.clear();
    ASSERT_EQ(BoxTexts().size(), shown + 2) << "the question and the refusal";
    const auto left = TokenInspector(EtTokenEngine, kTokenPin).AttributesUnder("quilo4711");
    ASSERT_EQ(left.size(), c.left);
    std::string what = "Key 4711: both its secret key and its public key are still on the token.";
    if (c.left == 1) {
      EXPECT_NE(std::find(before.begin(), before.end(), left[0]), before.end()) << "the earlier half, unchanged";
      bool secret = false;
      {
        TokenInspector token(EtTokenEngine, kTokenPin);
        secret = token.Ulong(token.WithLabel("quilo4711")[0], CKA_CLASS) == CKO_PRIVATE_KEY;
      }
      what = secret ? "Key 4711: only its secret key is still on the token."
                    : "Key 4711: only its public key is still on the token.";
    } else {
      EXPECT_EQ(TokenObjects(), objects) << "the token as it was, object for object";
    }
    EXPECT_EQ(BoxTexts().back(), notCleared + "\n" + what + "\nError code: -1");
    EXPECT_EQ(shim->generatedPublic.size(), generated) << "no pair was made";
    EXPECT_EQ(TokenObjects().size(), 1u) << "nothing under another label";
    EXPECT_EQ(FolderContents(keys), files);
    EXPECT_EQ(RegistryValue("Key: DEALER7"), "<no key>");
  }
}

TEST_F(TokenRoadTest, AHalfRemovedPairIsNamedByTheHalfThatIsLeft) {
  PutKeyPair(1001, "DEALER7");
  // The first of the pair's two objects is refused, the second is still tried and goes;
  // the message names the half left, whichever the token was asked first.
  shim->Fail("C_DestroyObject", CKR_FUNCTION_FAILED, 0, 1);
  Expect(kOldKeysQuestion, IDYES);
  Expect("could not be deleted from it (error code -1).\nKey 1001: only its ", IDOK);
  Expect(kGenerated, IDOK);
  GenerateOnToken(OnToken("DEALER7", 4711));
  ASSERT_EQ(BoxTexts().size(), 3u);
  TokenInspector token(EtTokenEngine, kTokenPin);
  const auto left = token.WithLabel("quilo1001");
  ASSERT_EQ(left.size(), 1u);
  const bool secret = token.Ulong(left[0], CKA_CLASS) == CKO_PRIVATE_KEY;
  EXPECT_NE(BoxTexts()[1].find(secret ? "Key 1001: only its secret key is still on the token."
                                      : "Key 1001: only its public key is still on the token."),
            std::string::npos)
      << BoxTexts()[1];
  EXPECT_EQ(token.WithLabel("quilo4711").size(), 2u);
}

TEST_F(TokenRoadTest, KeysThatCannotBeReadStopTheRunBeforeAnythingIsAskedOrChanged) {
  PutKeyPair(1001, "DEALER7");
  const size_t generated = shim->generatedPublic.size();
  struct Case {
    const char* function;
    CK_RV rv;
    int code;
  } cases[] = {
      {"C_OpenSession", CKR_DEVICE_ERROR, ERR_ENGINE_NOT_READY},  // the listing's session
      {"C_FindObjectsInit", CKR_DEVICE_ERROR, ERR_FILE_READ},
      {"C_FindObjects", CKR_DEVICE_ERROR, ERR_FILE_READ},
      {"C_FindObjectsFinal", CKR_DEVICE_ERROR, ERR_FILE_READ},
      {"C_GetAttributeValue", CKR_DEVICE_ERROR, ERR_FILE_READ},
  };
  size_t boxes = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    const std::string text = "The keys on the token could not be read, so nothing on it has been changed.\nError code: " +
                             std::to_string(c.code);
    Expect(text, IDOK);
    GenerateOnToken(OnToken("DEALER7", 4711), [&](CMyPropertySheet&) { shim->Fail(c.function, c.rv); });
    shim->failures.clear();
    ASSERT_EQ(BoxTexts().size(), ++boxes);
    EXPECT_EQ(BoxTexts().back(), text);
  }
  EXPECT_EQ(KeyObjects(1001), 2u);
  EXPECT_EQ(KeyObjects(4711), 0u);
  EXPECT_EQ(shim->generatedPublic.size(), generated);
}

TEST_F(TokenRoadTest, ATokenPulledOutAtTheLoginIsSaidToBeRemoved) {
  PutKeyPair(1001, "DEALER7");
  ShimFailure& login = shim->failures["C_Login"] = {CKR_DEVICE_REMOVED, 0, 1};
  login.takesTokenOut = true;
  Expect("The token road has been removed. Insert it and try again.", IDOK);
  GenerateOnToken(OnToken("DEALER7", 4711));
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0], "The token road has been removed. Insert it and try again.");
  shim->tokenOut = false;
  shim->failures.clear();
  EXPECT_EQ(KeyObjects(1001), 2u);
  EXPECT_EQ(KeyObjects(4711), 0u);
}

// "Public.iks" is made once the new pair is on the token: when it fails, the box names
// the file, says the pair stands without its records and what went before it, and the
// next run replaces the pair after the question.
TEST_F(TokenRoadTest, APublicIksThatCannotBeMadeSaysWhatTheTokenHolds) {
  struct Case {
    uint32_t earlier;   // the serial of the pair already on the token
    const char* notes;  // what the box adds after the failed step
  } const cases[] = {
      {1001, "The new key pair 4711 is on the token, but not all of the files and records that go with it have "
             "been made; a new run replaces it.\nThe older keys of \"DEALER7\" have been kept on the token."},
      {4711, "The new key pair 4711 is on the token, but not all of the files and records that go with it have "
             "been made; a new run replaces it.\nThe earlier keys under number 4711 were removed from the token "
             "before the new pair was made."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.earlier);
    const std::string earlierLabel = "quilo" + std::to_string(c.earlier);
    { TokenInspector(EtTokenEngine, kTokenPin).DestroyAll(); }
    ForgetEarlierRuns(keys);
    PutKeyPair(c.earlier, "DEALER7");
    const auto earlier = TokenInspector(EtTokenEngine, kTokenPin).AttributesUnder(earlierLabel);
    shim->Fail("C_Sign", CKR_DEVICE_ERROR);  // "Public.iks" is signed on the token
    Expect(kOldKeysQuestion, IDYES);
    Expect("Recording public key in the Public.iks file is not possible!\nError code: ", IDOK);
    GenerateOnToken(OnToken("DEALER7", 4711));
    shim->failures.clear();
    const std::string box = BoxTexts().back();
    EXPECT_EQ(box.substr(box.find('\n', box.find("Error code: ")) + 1), c.notes) << box;
    EXPECT_EQ(KeyObjects(4711), 2u);
    if (c.earlier != 4711) {
      EXPECT_EQ(TokenInspector(EtTokenEngine, kTokenPin).AttributesUnder(earlierLabel), earlier);
    }
    EXPECT_FALSE(fs::exists(keys + "/Public.iks"));
    EXPECT_NE(RegistryValue("Key: DEALER7"), "4711");

    // The next run asks about the pair left behind, and replaces it.
    const auto left = TokenInspector(EtTokenEngine, kTokenPin).AttributesUnder("quilo4711");
    Expect(kOldKeysQuestion, IDYES);
    Expect(kGenerated, IDOK);
    GenerateOnToken(OnToken("DEALER7", 4711));
    EXPECT_EQ(KeyObjects(4711), 2u);
    EXPECT_NE(TokenInspector(EtTokenEngine, kTokenPin).AttributesUnder("quilo4711"), left);
    EXPECT_EQ(KeyObjects(1001), 0u);
    EXPECT_EQ(RegistryValue("Key: DEALER7"), "4711");
  }
}

// The new "Public.iks" made, it cannot be put in place: the box says so first, then why,
// then what the token holds; the old file stays and the next run replaces the pair.
TEST_F(TokenRoadTest, APublicIksThatCannotBePutInPlaceSaysWhyAndWhatTheTokenHolds) {
  PutKeyPair(4711, "DEALER7");
  const std::string publicIks = keys + "/Public.iks";
  WriteFileBytes(publicIks, "the public key registered before");
  const auto files = Tree(keys);
  Expect(kOldKeysQuestion, IDYES);
  Expect(LoadResString(200), IDOK);
  {
    // The renames into the key folder's "Public.iks": the trial's move back, then the
    // commit's move of the new file.
    FileFailureSeam seam(
        {.failAtStep = 2, .pathSuffix = "/keys/Public.iks", .onlyStep = FileStep::Rename, .errorNumber = EIO});
    GenerateOnToken(OnToken("DEALER7", 4711));
    EXPECT_TRUE(seam.Triggered());
  }
  const std::string reason = FormatText(
      LoadResString(440).c_str(), keys.c_str(),
      ("Cannot move " + keys + "/.trovax-new-XXXXXX/Public.iks to " + publicIks + ": Input/output error.").c_str());
  EXPECT_EQ(StagingNamed(BoxTexts().back()),
            LoadResString(200) + "\n" + reason + "\n" + FormatText(LoadResString(475).c_str(), 4711u) + "\n" +
                FormatText(LoadResString(476).c_str(), 4711u));
  EXPECT_EQ(Tree(keys), files) << "the old Public.iks, and no staging folder";
  EXPECT_EQ(KeyObjects(4711), 2u);
  EXPECT_NE(RegistryValue("Key: DEALER7"), "4711");

  Expect(kOldKeysQuestion, IDYES);
  Expect(kGenerated, IDOK);
  GenerateOnToken(OnToken("DEALER7", 4711));
  EXPECT_EQ(RegistryValue("Key: DEALER7"), "4711");
  EXPECT_NE(ReadFileBytes(publicIks), "the public key registered before");
}

// Anything under the new pair's label is asked about first, whichever half it is and
// whoever owns it; "No" leaves it exactly as it was.
TEST_F(TokenRoadTest, HalfAPairUnderTheNewLabelIsAskedAboutLikeAWholeOne) {
  struct Case {
    CK_OBJECT_CLASS kept;
    const char* owner;
  } const cases[] = {{CKO_PRIVATE_KEY, "DEALER7"}, {CKO_PUBLIC_KEY, "OTHER"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner);
    std::vector<TokenInspector::Attributes> before;
    {
      TokenInspector token(EtTokenEngine, kTokenPin);
      token.DestroyAll();
      token.GenerateHalfPair("quilo4711", c.owner, "id4711", c.kept);
      before = token.AttributesUnder("quilo4711");
    }
    ForgetEarlierRuns(keys);
    ASSERT_EQ(before.size(), 1u);
    const size_t shown = BoxTexts().size();
    Expect(kOldKeysQuestion, IDNO);
    GenerateOnToken(OnToken("DEALER7", 4711));
    ASSERT_EQ(BoxTexts().size(), shown + 1);
    EXPECT_EQ(TokenInspector(EtTokenEngine, kTokenPin).AttributesUnder("quilo4711"), before);
    EXPECT_FALSE(fs::exists(keys + "/Public.iks"));

    Expect(kOldKeysQuestion, IDYES);
    Expect(kGenerated, IDOK);
    GenerateOnToken(OnToken("DEALER7", 4711));
    EXPECT_EQ(KeyObjects(4711), 2u);
  }
}

// The card is read once more for the generation. When that read fails, the box names the
// card file; the token's keys are not blamed, and nothing on the token has changed.
TEST_F(TokenRoadTest, ACardFileThatCannotBeReadAgainIsNamed) {
  PutKeyPair(1001, "DEALER7");
  const RunInput input = OnToken("DEALER7", 4711);
  for (long long step : {1, 2}) {  // its opening, its first read
    SCOPED_TRACE(step);
    std::optional<FileFailureSeam> seam;
    ui.AnswerBoxesBy([&](const MessageBoxRequest& box) {
      if (box.text.find(kOldKeysQuestion) != 0) return IDOK;
      seam.emplace(FileFailurePlan{.failAtStep = step, .pathSuffix = "/DEALER7.dat"});
      return IDYES;
    });
    GenerateOnToken(input);
    ui.AnswerBoxesBy({});
    ASSERT_TRUE(seam && seam->Triggered());
    seam.reset();
    const std::string named = "The key card file " + input.cardFile + " cannot be read:\n";
    EXPECT_EQ(BoxTexts().back().find(named), 0u) << BoxTexts().back();
    EXPECT_EQ(KeyObjects(1001), 2u);
    EXPECT_EQ(KeyObjects(4711), 0u);
  }
}

// The road acts on the token only while the key folder's "Public.iks" is what its look
// found: the same spelling, and a file of the same size and bytes. A change to it while
// the question about the older pairs is open (a file where the look found none, another
// spelling, other bytes in its place, whether a copy put over it or the file rewritten,
// with its size and times as they were) stops the run after the user's yes and before
// anything on the token changes, though the new pair's label is taken and the owner has
// older pairs: one box names the entry as it is spelled, what the user put there stays as
// it is, and no staging folder is left. The next run looks at the folder as it is then:
// where one file holds the name, it goes through and replaces that file as it is spelled.
TEST_F(TokenRoadTest, APublicIksChangedWhileTheQuestionIsOpenStopsTheRunBeforeTheTokenChanges) {
  const std::string publicIks = keys + "/Public.iks";
  for (const PublicIksChangeCase& c : kPublicIksChangesWhileAsked) {
    SCOPED_TRACE(c.what);
    { TokenInspector(EtTokenEngine, kTokenPin).DestroyAll(); }
    PutKeyPair(4711, "DEALER7");
    PutKeyPair(1001, "DEALER7");
    const auto objects = TokenObjects();
    ForgetEarlierRuns(keys);
    fs::remove_all(keys);
    fs::create_directories(keys);
    if (c.registered) WriteFileBytes(publicIks, "the public key registered before");
    std::map<std::string, std::string> changed;
    const size_t shown = BoxTexts().size();
    ui.AnswerBoxesBy([&](const MessageBoxRequest& box) {
      if (box.text != LoadResString(225)) return IDOK;
      MakePublicIksChange(c.change, keys);
      changed = WithoutStagingFolders(Tree(keys));
      return IDYES;
    });
    GenerateOnToken(OnToken("DEALER7", 4711));
    ui.AnswerBoxesBy({});
    ASSERT_EQ(BoxTexts().size(), shown + 2) << "the question and the refusal";
    EXPECT_EQ(BoxTexts()[shown], LoadResString(225));
    EXPECT_EQ(BoxTexts().back(),
              LoadResString(200) + "\n" + FormatText(LoadResString(533).c_str(), keys.c_str(), c.named));
    EXPECT_EQ(TokenObjects(), objects);
    EXPECT_EQ(Tree(keys), changed) << "what the user left there, and no staging folder";
    EXPECT_NE(RegistryValue("Key: DEALER7"), "4711");

    // Two spellings are the next look's to refuse; one file is replaced as it is spelled.
    const std::vector<std::string> spellings = PublicIksSpellingsIn(changed);
    if (spellings.size() != 1) continue;
    Expect(kOldKeysQuestion, IDYES);
    Expect(kGenerated, IDOK);
    GenerateOnToken(OnToken("DEALER7", 4711));
    EXPECT_EQ(BoxTexts().back(), LoadResString(201) + keys + "/" + spellings[0] + LoadResString(202));
    EXPECT_EQ(PublicIksSpellingsIn(FolderContents(keys)), spellings);
    KeyHandle key{};
    EXPECT_EQ(OpenPublicKeyFromFile(0, (keys + "/" + spellings[0]).c_str(), 4711, &key, nullptr), 0);
    (void)CloseKey(&key);
    EXPECT_EQ(KeyObjects(1001), 0u);
    EXPECT_EQ(RegistryValue("Key: DEALER7"), "4711");
  }
}

// After "Public.iks" the road writes random.bin, as a step of its own that keeps to the
// look: it fills the name only while nothing holds it in any spelling, and replaces only
// the file the look found, known by its size and bytes. A random.bin put in the folder
// while the question about the older pair is open, in any spelling, or the one the look
// found rewritten since (its size and times kept), stays byte for byte, with no second
// spelling beside it; so does a file behind a link under random.bin, rewritten or put
// there since, and the link stays a link. The road goes on: the pair is on the token,
// "Public.iks" in place, the older pair gone and the registry value written; the final
// box ends with the step's text naming the entry as it is spelled.
TEST_F(TokenRoadTest, ARandomBinPutWhileTheQuestionIsOpenStaysAndTheFinalBoxSaysSo) {
  const std::string publicIks = keys + "/Public.iks";
  const std::string random = keys + "/random.bin";
  const std::string earlier = "the random bytes an earlier run left";
  // The file a link under random.bin leads to, outside the folder.
  const std::string behind = dir.file("elsewhere/random.bin");
  struct Case {
    const char* what;
    bool found;  // whether the look finds the earlier random.bin
    std::function<void()> change;
    const char* named;  // the entry the final box names, as it is spelled
    bool linked = false;  // random.bin is a link to `behind`, which holds the earlier bytes when found
  } const cases[] = {
      {"a random.bin put where the look found none", false,
       [&] { WriteFileBytes(random, "the user's random.bin"); }, "random.bin"},
      {"a RANDOM.BIN put where the look found none", false,
       [&] { WriteFileBytes(keys + "/RANDOM.BIN", "the user's RANDOM.BIN"); }, "RANDOM.BIN"},
      {"the random.bin the look found rewritten in place to its length, its times put back", true,
       [&] {
         const struct stat before = LookAt(random);
         RewriteInPlace(random, std::string(earlier.rbegin(), earlier.rend()));
         KeepTimes(random, before);
       },
       "random.bin"},
      {"the file random.bin links to rewritten in place to its length, its times put back", true,
       [&] {
         const struct stat before = LookAt(behind);
         RewriteInPlace(behind, std::string(earlier.rbegin(), earlier.rend()));
         KeepTimes(behind, before);
       },
       "random.bin", true},
      {"a file put where random.bin linked to nothing", false,
       [&] { WriteFileBytes(behind, "the user's random.bin"); }, "random.bin", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    { TokenInspector(EtTokenEngine, kTokenPin).DestroyAll(); }
    PutKeyPair(1001, "DEALER7");
    ForgetEarlierRuns(keys);
    fs::remove_all(keys);
    fs::create_directories(keys);
    WriteFileBytes(publicIks, "the public key registered before");
    fs::remove_all(dir.file("elsewhere"));
    fs::create_directories(dir.file("elsewhere"));
    if (c.found) WriteFileBytes(c.linked ? behind : random, earlier);
    if (c.linked) fs::create_symlink(behind, random);
    std::map<std::string, std::string> changed;
    std::string behindChanged;
    const size_t shown = BoxTexts().size();
    ui.AnswerBoxesBy([&](const MessageBoxRequest& box) {
      if (box.text != LoadResString(225)) return IDOK;
      c.change();
      changed = WithoutStagingFolders(Tree(keys));
      if (c.linked) behindChanged = ReadFileBytes(behind);
      return IDYES;
    });
    GenerateOnToken(OnToken("DEALER7", 4711));
    ui.AnswerBoxesBy({});
    ASSERT_EQ(BoxTexts().size(), shown + 2) << "the question and the success";
    const std::string stays = FormatText(LoadResString(540).c_str(), keys.c_str(), c.named);
    EXPECT_EQ(BoxTexts().back(), LoadResString(201) + publicIks + LoadResString(202) + "\n\n" +
                                     FormatText(LoadResString(368).c_str(), stays.c_str()));
    std::map<std::string, std::string> after = Tree(keys);
    EXPECT_NE(after["Public.iks"], changed["Public.iks"]);
    after.erase("Public.iks");
    changed.erase("Public.iks");
    EXPECT_EQ(after, changed) << "the user's file byte for byte, nothing beside it, and no staging folder";
    if (c.linked) {
      EXPECT_EQ(ReadFileBytes(behind), behindChanged) << "the file behind the link, byte for byte";
    }
    KeyHandle key{};
    EXPECT_EQ(OpenPublicKeyFromFile(0, publicIks.c_str(), 4711, &key, nullptr), 0);
    (void)CloseKey(&key);
    EXPECT_EQ(KeyObjects(4711), 2u);
    EXPECT_EQ(KeyObjects(1001), 0u) << "the older pair goes once the new one stands";
    EXPECT_EQ(RegistryValue("Key: DEALER7"), "4711");
  }
}

// The road tries moving the old "Public.iks" aside and back before it reads the token. A
// trial cut short leaves the file aside, in the road's staging folder under the record
// of the trial, and the next run puts it back before anything else.
class TrialMoveTest : public TokenRoadTest {
 protected:
  // The folder with the old "Public.iks" alone; the token with the new pair's label
  // taken and an older pair of the owner's; nothing recorded. What the token holds.
  std::map<std::string, std::vector<TokenInspector::Attributes>> StartOver() {
    { TokenInspector(EtTokenEngine, kTokenPin).DestroyAll(); }
    PutKeyPair(4711, "DEALER7");
    PutKeyPair(1001, "DEALER7");
    ForgetEarlierRuns(keys);
    fs::remove_all(keys);
    fs::create_directories(keys);
    WriteFileBytes(publicIks, kRegistered);
    return TokenObjects();
  }

  // The next run, yes to its question: its recovery says that the file was put back
  // (`told`), or says nothing where nothing had been moved; by the question, "Public.iks"
  // holds `bytes` again and the `staging` folder it was kept in is gone; then the run
  // goes through.
  void ExpectTheNextRunPutsPublicIksBack(const std::string& bytes, const std::string& staging, bool told) {
    const size_t shown = BoxTexts().size();
    bool asked = false;
    AnswerTheQuestion(IDYES, bytes, {staging}, asked);
    GenerateOnToken(OnToken("DEALER7", 4711));
    ui.AnswerBoxesBy({});
    EXPECT_TRUE(asked);
    std::vector<std::string> expected = {LoadResString(225), LoadResString(201) + publicIks + LoadResString(202)};
    if (told) expected.insert(expected.begin(), FormatText(LoadResString(531).c_str(), keys.c_str()));
    const std::vector<std::string> texts = BoxTexts();
    ASSERT_EQ(std::vector<std::string>(texts.begin() + long(shown), texts.end()), expected);
    if (told) {
      EXPECT_EQ(ui.Boxes()[shown].caption, LoadResString(182));
    }
    EXPECT_EQ(KeyObjects(4711), 2u);
    EXPECT_EQ(KeyObjects(1001), 0u);
    EXPECT_EQ(PublicIksSpellingsIn(FolderContents(keys)), std::vector<std::string>{"Public.iks"});
    EXPECT_TRUE(StagingFoldersIn(keys).empty());
    EXPECT_EQ(RegistryValue("Key: DEALER7"), "4711");
  }

  // The next run's question is answered `answer` (every other box OK), once its recovery
  // has put the folder right: by then "Public.iks" holds `bytes` and none of `stagings` is
  // left. `asked` says whether the question came.
  void AnswerTheQuestion(int answer, const std::string& bytes, const std::vector<std::string>& stagings,
                         bool& asked) {
    ui.AnswerBoxesBy([this, answer, bytes, stagings, &asked](const MessageBoxRequest& box) {
      if (box.text != LoadResString(225)) return IDOK;
      asked = true;
      EXPECT_EQ(ReadFileBytes(publicIks), bytes);
      for (const std::string& staging : stagings) EXPECT_FALSE(fs::exists(staging)) << staging;
      return answer;
    });
  }

  static constexpr const char* kRegistered = "the public key registered before";
  const std::string publicIks = keys + "/Public.iks";
};

// A trial whose move back fails stops the run before the token is read: the box says
// that no keys were made, why the file could not be put back (after what the move aside
// found, when that failed too) and in which staging folder it is kept. The token is as
// it was, and the file lies there byte for byte; the next run puts it back and says so.
// The same in Russian.
TEST_F(TrialMoveTest, ATrialThatCannotPutPublicIksBackKeepsItForTheNextRun) {
  for (const bool russian : {false, true}) {
    std::optional<RussianUser> user;
    if (russian) user.emplace();
    for (const TrialMoveBackFailureCase& c : kTrialMoveBackFailures) {
      SCOPED_TRACE(std::string(c.what) + (russian ? ", in Russian" : ""));
      const auto objects = StartOver();
      const std::string bytes = c.changedFirst ? kRewrittenBeforeTheMove : kRegistered;
      const size_t shown = BoxTexts().size();
      ui.AnswerBoxesBy(YesToEverything);
      {
        FileFailureSeam seam(TrialMoveBackFails(keys, c.changedFirst));
        GenerateOnToken(OnToken("DEALER7", 4711));
        EXPECT_TRUE(seam.Triggered());
      }
      ui.AnswerBoxesBy({});
      ASSERT_EQ(BoxTexts().size(), shown + 1) << "the refusal, and no question before it";
      const std::vector<std::string> stagings = StagingFoldersIn(keys);
      ASSERT_EQ(stagings.size(), 1u);
      const std::string aside = stagings[0] + "/Public.iks.kept";
      std::string reason =
          FormatText(LoadResString(488).c_str(), aside.c_str(), publicIks.c_str(), SystemErrorText(EIO).c_str());
      // The file aside is not the one the folder held: the box says that much of it, and
      // not that it stays where it was.
      if (c.changedFirst) reason = FormatText(LoadResString(536).c_str(), publicIks.c_str()) + "\n" + reason;
      EXPECT_EQ(BoxTexts().back(), LoadResString(200) + "\n" +
                                       FormatText(LoadResString(530).c_str(), publicIks.c_str(), reason.c_str(),
                                                  stagings[0].c_str()));
      if (russian) {
        ExpectBoxesReadInRussian(ui.Boxes(), shown, {keys, publicIks, stagings[0], aside, "Public.iks"});
      }
      EXPECT_EQ(TokenObjects(), objects);
      EXPECT_FALSE(fs::exists(publicIks));
      EXPECT_EQ(ReadFileBytes(aside), bytes);
      EXPECT_NE(RegistryValue("Key: DEALER7"), "4711");

      const size_t before = BoxTexts().size();
      ExpectTheNextRunPutsPublicIksBack(bytes, stagings[0], true);
      if (russian) ExpectBoxesReadInRussian(ui.Boxes(), before, {keys, publicIks, "Public.iks", "road", "DEALER7"});
    }
  }
}

// A run ended during its trial, as a kill ends it, leaves the trial's record: the next
// run puts the file back before anything else, and tells of it only when the file had
// been moved. A run ended before its move aside has changed nothing in the folder.
TEST_F(TrialMoveTest, ARunEndedDuringItsTrialIsPutRightByTheNextRun) {
  struct Case {
    const char* what;
    const char* renameInto;  // the rename the run ends at, by where it goes
    bool moved;              // whether "Public.iks" was aside when the run ended
  } const cases[] = {
      {"ended at the move aside", "/Public.iks.kept", false},
      {"ended at the move back", "/keys/Public.iks", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto objects = StartOver();
    int status = -1;
    GenerateOnToken(OnToken("DEALER7", 4711), {}, [&](const std::function<void()>& click) {
      status = ClickEndedAtRename(c.renameInto, click);
    });
    ASSERT_EQ(status, kSeamEndedProcess);
    const std::vector<std::string> stagings = StagingFoldersIn(keys);
    ASSERT_EQ(stagings.size(), 1u) << "the ended run's staging folder";
    EXPECT_EQ(fs::exists(publicIks), !c.moved);
    EXPECT_EQ(fs::exists(stagings[0] + "/Public.iks.kept"), c.moved);
    EXPECT_EQ(TokenObjects(), objects);
    ExpectTheNextRunPutsPublicIksBack(kRegistered, stagings[0], c.moved);
  }
}

// A run ended once its new "Public.iks" had moved into place, before the folder's sync:
// the next run finishes that commit whatever became of the file since. The run's file,
// or one the user changed since (the payment program, say), stays byte for byte; the
// earlier file kept aside goes; the box speaks of that one file and names a file that is
// not the run's as it stays.
TEST_F(TrialMoveTest, ARunEndedOnceItsNewPublicIksMovedInIsFinishedByTheNextRun) {
  const struct {
    const char* what;
    bool changed;
  } cases[] = {{"the run's file", false}, {"a file the user changed since", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartOver();
    int status = -1;
    // Yes to the question about the older pair, in the run the kill ends.
    ui.AnswerBoxesBy([](const MessageBoxRequest& box) { return box.text == LoadResString(225) ? IDYES : IDOK; });
    GenerateOnToken(OnToken("DEALER7", 4711), {}, [&](const std::function<void()>& click) {
      std::fflush(nullptr);
      const pid_t child = fork();
      if (child == 0) {
        // The second rename into "Public.iks" (the trial's move back is the first) is the
        // new file's move in; the kill comes at the key folder's sync after it.
        SetFileFailurePlan(FileFailurePlan{.failAtStep = 2,
                                           .pathSuffix = "/keys/Public.iks",
                                           .onlyStep = FileStep::Rename,
                                           .beforeStep = [] {
                                             SetFileFailurePlan(FileFailurePlan{.failAtStep = 1,
                                                                                .pathSuffix = "/keys",
                                                                                .endsProcess = true,
                                                                                .onlyStep = FileStep::SyncFolder});
                                           }});
        click();
        _exit(0);
      }
      if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) status = WEXITSTATUS(status);
    });
    ui.AnswerBoxesBy({});
    ASSERT_EQ(status, kSeamEndedProcess);
    const std::vector<std::string> stagings = StagingFoldersIn(keys);
    ASSERT_EQ(stagings.size(), 1u) << "the ended run's staging folder";
    ASSERT_EQ(ReadFileBytes(stagings[0] + "/Public.iks.kept"), kRegistered) << "the earlier file, aside";
    ASSERT_NE(ReadFileBytes(publicIks), kRegistered) << "the new file, in place";
    if (c.changed) WriteInPlace(publicIks, "the payment program's own copy");
    const std::string bytes = ReadFileBytes(publicIks);

    const size_t shown = BoxTexts().size();
    bool asked = false;
    ui.AnswerBoxesBy([&](const MessageBoxRequest& box) {
      if (box.text != LoadResString(225)) return IDOK;
      asked = true;
      // By the question, the commit is finished: the file as it was, the earlier one gone.
      EXPECT_EQ(ReadFileBytes(publicIks), bytes);
      EXPECT_FALSE(fs::exists(stagings[0]));
      return IDNO;
    });
    GenerateOnToken(OnToken("DEALER7", 4711));
    ui.AnswerBoxesBy({});
    EXPECT_TRUE(asked);
    const std::vector<std::string> texts = BoxTexts();
    ASSERT_GT(texts.size(), shown);
    std::string finished = FormatText(LoadResString(543).c_str(), keys.c_str(), "Public.iks");
    if (c.changed) finished += "\n" + FormatText(LoadResString(556).c_str(), publicIks.c_str());
    EXPECT_EQ(texts[shown], finished);
    EXPECT_EQ(ReadFileBytes(publicIks), bytes);
  }
}

// A run killed at any removal of a staging folder, its trial's or its commit's, leaves
// the next run "Public.iks" whole, the old one or the new one, byte for byte: the record
// goes only once nothing is kept aside under it, so the next run never stops on a folder
// whose record is missing, and leaves no staging folder.
TEST_F(TrialMoveTest, ARunEndedWhileItRemovesAStagingFolderLeavesPublicIksWholeForTheNextRun) {
  std::vector<std::string> named;  // the removals the kills fell on
  long long step = 1;
  for (; step < 200; ++step) {
    SCOPED_TRACE("ended at removal " + std::to_string(step));
    StartOver();
    int status = -1;
    std::string at;
    ui.AnswerBoxesBy(YesToEverything);
    GenerateOnToken(OnToken("DEALER7", 4711), {}, [&](const std::function<void()>& click) {
      const EndedStep end = EndAtStep({.failAtStep = step, .onlyStep = FileStep::Remove}, keys, click);
      status = end.status;
      at = end.named;
    });
    ui.AnswerBoxesBy({});
    if (status == 0) break;  // past the last removal: the run ended by itself
    ASSERT_EQ(status, kSeamEndedProcess);
    SCOPED_TRACE("at " + at);
    named.push_back(at);
    ASSERT_TRUE(fs::exists(publicIks)) << "no removal comes while Public.iks is aside";
    const std::string bytes = ReadFileBytes(publicIks);
    if (bytes != kRegistered) {
      KeyHandle key{};
      EXPECT_EQ(OpenPublicKeyFromFile(0, publicIks.c_str(), 4711, &key, nullptr), 0) << "the new Public.iks";
      (void)CloseKey(&key);
    }

    // The next run, no to its question: by then it has put the folder right (its own
    // staging folder may be there).
    const size_t shown = BoxTexts().size();
    bool asked = false;
    AnswerTheQuestion(IDNO, bytes, StagingFoldersIn(keys), asked);
    GenerateOnToken(OnToken("DEALER7", 4711));
    ui.AnswerBoxesBy({});
    EXPECT_TRUE(asked);
    const std::vector<std::string> texts = BoxTexts();
    for (size_t i = shown; i < texts.size(); ++i) EXPECT_NE(ReadRecoveryBox(texts[i]).head, 562u) << texts[i];
    EXPECT_EQ(ReadFileBytes(publicIks), bytes);
    EXPECT_EQ(StagingFoldersIn(keys), std::vector<std::string>{});
    if (HasFailure()) break;
  }
  ASSERT_LT(step, 200) << "the run never ended by itself; removals: " << testing::PrintToString(named);
  // The trial's record, and the commit's record with the earlier file kept aside under it.
  for (const char* removal : {"remove ./<staging>/.commit", "remove ./<staging>/Public.iks.kept"}) {
    EXPECT_NE(std::find(named.begin(), named.end(), removal), named.end())
        << removal << " never reached: " << testing::PrintToString(named);
  }
}

// The paths of the staging folders a box names in `folder`, with the files they hold
// under `names`: named as they are, like any other path.
std::vector<std::string> StagingPathsIn(const std::string& box, const std::string& folder,
                                        const std::vector<std::string>& names) {
  static const std::regex staging("\\.trovax-new-[A-Za-z0-9]{6}");
  std::vector<std::string> paths;
  for (std::sregex_iterator it(box.begin(), box.end(), staging), end; it != end; ++it) {
    const std::string path = folder + "/" + it->str();
    paths.push_back(path);
    for (const std::string& name : names) paths.push_back(path + "/" + name);
  }
  return paths;
}

// A Russian user reads Russian on the token road: the question about the older pair, the
// success (with what it says of a file that stayed), and every refusal, the system's own
// text for a failure included; only the paths, the names of files, the token's label and
// the card's owner stand as they are.
TEST_F(TokenRoadTest, ARussianUserReadsEveryBoxInRussian) {
  PutKeyPair(1001, "DEALER7");
  const std::string publicIks = keys + "/Public.iks";
  const std::string registered = "the public key registered before";
  RussianUser russian;
  bool frozenSkipped = false;
  for (const PublicIksFailureCase& f : kPublicIksFailures) {
    SCOPED_TRACE(f.what);
    fs::remove_all(keys);
    fs::create_directories(keys);
    WriteFileBytes(publicIks, registered);
    RunInput input = OnToken("DEALER7", 4711);
    if (f.failure == PublicIksFailure::WrongPin) input.phrase = input.repeat = "4321";
    PlantedPublicIksFailure planted(f.failure, keys);
    if (!planted.Planted()) {
      frozenSkipped = true;
      continue;
    }
    const size_t shown = BoxTexts().size();
    ui.AnswerBoxesBy(YesToEverything);
    GenerateOnToken(input);
    ui.AnswerBoxesBy({});
    planted.Lift();
    ASSERT_GT(BoxTexts().size(), shown);
    const std::string last = BoxTexts().back();
    if (f.error != 0) {
      EXPECT_NE(last.find(SystemErrorText(f.error)), std::string::npos) << last;
    }
    std::vector<std::string> named = {keys,         publicIks,    keys + "/public.iks", "Public.iks",
                                      "public.iks", "road",       "DEALER7"};
    for (const std::string& path : StagingPathsIn(last, keys, {"Public.iks", "Public.iks.kept"})) named.push_back(path);
    ExpectBoxesReadInRussian(ui.Boxes(), shown, named);
    EXPECT_NE(RegistryValue("Key: DEALER7"), "4711");
  }

  // The success; and the success whose final box says that a random.bin put in the
  // folder while the question was open stays.
  const struct {
    const char* what;
    bool randomPut;
  } successes[] = {
      {"the success", false},
      {"the success, a random.bin put while the question is open", true},
  };
  for (const auto& s : successes) {
    SCOPED_TRACE(s.what);
    { TokenInspector(EtTokenEngine, kTokenPin).DestroyAll(); }
    PutKeyPair(1001, "DEALER7");
    ForgetEarlierRuns(keys);
    fs::remove_all(keys);
    fs::create_directories(keys);
    WriteFileBytes(publicIks, registered);
    const size_t shown = BoxTexts().size();
    ui.AnswerBoxesBy([&](const MessageBoxRequest& box) {
      if (s.randomPut && box.text == LoadResString(225)) WriteFileBytes(keys + "/random.bin", "the user's random.bin");
      return YesToEverything(box);
    });
    GenerateOnToken(OnToken("DEALER7", 4711));
    ui.AnswerBoxesBy({});
    ASSERT_EQ(BoxTexts().size(), shown + 2) << "the question about the older pair, and the success";
    std::string success = LoadResString(201) + publicIks + LoadResString(202);
    if (s.randomPut) {
      const std::string stays = FormatText(LoadResString(540).c_str(), keys.c_str(), "random.bin");
      success += "\n\n" + FormatText(LoadResString(368).c_str(), stays.c_str());
      EXPECT_EQ(ReadFileBytes(keys + "/random.bin"), "the user's random.bin");
    }
    EXPECT_EQ(BoxTexts().back(), success);
    ExpectBoxesReadInRussian(ui.Boxes(), shown, {keys, publicIks, "Public.iks", "random.bin", "road", "DEALER7"});
    EXPECT_EQ(KeyObjects(4711), 2u);
    EXPECT_EQ(KeyObjects(1001), 0u);
    EXPECT_EQ(RegistryValue("Key: DEALER7"), "4711");
  }
  if (frozenSkipped) GTEST_SKIP() << "the file system takes no immutable flag here";
}

}  // namespace
