// "Generate" with the keys on a token: the key pair from the key card on the token under
// its labels, "Public.iks" signed by it, the key's number as the registry value; the
// older pairs of the card's owner replaced only after the user's yes and only once the
// new pair exists; nothing on the token touched before the token, the PIN and the card
// are checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "app/helpers/run_helpers.h"
#include "base/file_failure_seam.h"
#include "platform/registry/reg_key.h"
#include "signature/keys/key_operations.h"
#include "tests/app/immutable_folder.h"
#include "tests/app/runs/token_road/token_road_fixture.h"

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

// A key folder that takes nothing new cannot take the new "Public.iks": the run stops
// with the reason before anything on the token is read, asked about or changed, though
// the new pair's label is taken and the owner has older pairs; the folder stays as it was.
TEST_F(TokenRoadTest, AKeyFolderThatTakesNothingStopsTheRunBeforeTheToken) {
  PutKeyPair(4711, "DEALER7");
  PutKeyPair(1001, "DEALER7");
  WriteFileBytes(keys + "/Public.iks", "the public key registered before");
  const auto objects = TokenObjects();
  ASSERT_EQ(objects.size(), 2u);
  const auto files = FolderContents(keys);
  {
    // The run's recovery and its lock only read the folder.
    ImmutableFolder frozen(keys);
    if (!frozen.Set()) GTEST_SKIP() << "the file system takes no immutable flag here";
    ui.AnswerBoxesBy([](const MessageBoxRequest& box) { return (box.type & MB_ICONQUESTION) ? IDYES : IDOK; });
    GenerateOnToken(OnToken("DEALER7", 4711));
    ui.AnswerBoxesBy({});
  }
  EXPECT_EQ(TokenObjects(), objects);
  EXPECT_EQ(FolderContents(keys), files);
  ASSERT_EQ(BoxTexts().size(), 1u) << "the refusal, and no question before it";
  EXPECT_EQ(BoxTexts()[0], LoadResString(200) + "\nCannot create a folder in " + keys + ": Operation not permitted.");
  EXPECT_EQ(RegistryValue("Key: DEALER7"), "<no key>");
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

}  // namespace
