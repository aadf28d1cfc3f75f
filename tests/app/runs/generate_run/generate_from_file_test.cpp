// "Generate" with a key card from a file: the key files, the records the payment
// software reads, and the questions in their order.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/helpers/run_helpers.h"
#include "platform/registry/reg_key.h"
#include "platform/resources/string_table.h"
#include "platform/ui/user_input.h"
#include "signature/keys/key_operations.h"
#include "tests/app/immutable_folder.h"
#include "tests/app/other_run.h"
#include "tests/app/runs/generate_run/run_fixture.h"

namespace {

namespace fs = std::filesystem;

// Reads one string value under the current user's keys key. It returns "<no key>" when the key
// itself cannot be opened and "<no value>" when the key opens but lacks the value, so a check can
// tell a run that wrote nothing at all from one that wrote other values.
std::string RegistryValue(const std::string& name) {
  CRegKey key;
  std::string value;
  if (key.Open(HKEY_CURRENT_USER, "Software\\ZemkoCom\\Keys") != RegStatus::Success) return "<no key>";
  if (key.QueryStringValue(name, value) != RegStatus::Success) return "<no value>";
  return value;
}

// The success box's text. Each run expected to succeed queues an OK answer for it before Generate.
const char* kGenerated = "Keys have been successfully generated.";

TEST_F(GenerateRunTest, KeyFilesFromACardFileBoundOrNot) {
  // Both passes run in one test: 0 makes unbound keys and 1 makes keys bound to this computer, and
  // only the bound pass is asked the link question.
  for (int link : {0, 1}) {
    SCOPED_TRACE(link);
    // Each pass gets its own folder, so the second pass never finds the first pass's keys and is
    // not asked whether to replace them.
    std::string folder = dir.file(link ? "bound" : "plain");
    fs::create_directories(folder);
    RunInput input = FromFile("ALICE01", 12345678, folder);
    input.link = link;
    if (link) Answer("Link the keys to the computer?", IDOK);
    Answer(kGenerated, IDOK);
    Generate(input);

    // OpenSecretKey yields the key's serial when it opens, here the card's 12345678, and
    // ERR_WRONG_PHRASE for another phrase; its third argument says whether to open it as bound.
    EXPECT_EQ(OpenSecretKey(folder, kRunPhrase, link == 1), 12345678);
    EXPECT_EQ(OpenSecretKey(folder, "Another-phrase1!", link == 1), ERR_WRONG_PHRASE);
    KeyHandle key{};
    // A zero result means Public.iks opened as the key with the card's serial; the handle is
    // closed afterwards whatever the result.
    EXPECT_EQ(OpenPublicKeyFromFile(0, (folder + "/Public.iks").c_str(), 12345678, &key, nullptr), 0);
    (void)CloseKey(&key);
    EXPECT_EQ(DocumentsIn(folder + "/pubkeys.key"), 1);
    // random.bin is expected to hold exactly 408 bytes after a successful run.
    EXPECT_EQ(fs::file_size(folder + "/random.bin"), 408u);
    EXPECT_EQ(RegistryValue("Key: ALICE01"), folder + "/secret.key");
    // With the four files checked above, a count of four means nothing else was left: no staging
    // folder and no other file of the run.
    EXPECT_EQ(FolderContents(folder).size(), 4u) << "no staging folder, no card copy, no upload records";
    // The success box is resource text 201, the Public.iks path, then text 202, with nothing
    // appended.
    EXPECT_EQ(ui.Boxes().back().text, LoadResString(201) + folder + "/Public.iks" + LoadResString(202));
    // The run must restore the normal cursor once its last box is gone.
    EXPECT_FALSE(ui.WaitCursorOn());
  }
}

// What a run leaves when the user stops it or an input is refused: never anything of
// the keys the folder already holds.
TEST_F(GenerateRunTest, StopsAndRefusalsLeaveTheFolderAsItWas) {
  // One refusal: how it alters the valid input, the boxes it expects with their answers, and a
  // text the last box must contain.
  struct Case {
    const char* name;
    std::function<void(RunInput&)> input;
    std::vector<std::pair<const char*, int>> answers;
    const char* lastBox;  // nullptr: the run ends without a box of its own
  };
  const std::vector<Case> cases = {
      {"link question cancelled", [](RunInput& in) { in.link = 1; }, {{"Link the keys", IDCANCEL}}, "Link the keys"},
      {"no link choice", [](RunInput& in) { in.link = -1; }, {{"Specify whether to create keys linked", IDOK}},
       "Specify whether to create keys linked"},
      {"phrases differ", [](RunInput& in) { in.repeat = "Kl\xD1\x8E\xD1\x87-2025!"; }, {{"Code phrases do not match!", IDOK}},
       "Code phrases do not match!"},
      {"phrase of seven characters", [](RunInput& in) { in.phrase = in.repeat = "Ab1!xyz"; },
       {{"Code phrase is too simple!", IDOK}}, "Code phrase is too simple!"},
      {"phrase without a special character", [](RunInput& in) { in.phrase = in.repeat = "Abcdefg12"; },
       {{"Code phrase is too simple!", IDOK}}, "Code phrase is too simple!"},
      {"phrase windows-1251 cannot hold", [](RunInput& in) { in.phrase = in.repeat = "Abc-1234\xE4\xB8\xAD"; },
       {{"\xE4\xB8\xAD", IDOK}}, "\xE4\xB8\xAD"},
      {"existing keys kept", [](RunInput&) {}, {{"already exists!", IDNO}}, "already exists!"},
      {"card file missing", [](RunInput& in) { in.cardFile += ".missing"; },
       {{"It is not possible to find file with key card!", IDOK}}, "It is not possible to find file"},
      {"user identifier that names no file", [this](RunInput& in) { in.cardFile = CardFile(".", 5); },
       {{"cannot name a key file or folder", IDOK}}, "cannot name a key file or folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's index, taken by pointer difference in the vector, names its folder: the third
    // case works in "case-2".
    std::string folder = dir.file(std::string("case-") + std::to_string(&c - cases.data()));
    fs::create_directories(folder);
    // Placeholder old key files make the run treat the folder as holding keys, and FolderContents
    // then compares them byte for byte after the run.
    WriteFileBytes(folder + "/secret.key", "old secret key");
    WriteFileBytes(folder + "/pubkeys.key", "old store");
    auto before = FolderContents(folder);
    RunInput input = FromFile("BOB02", 22222222, folder);
    c.input(input);
    for (auto& [text, answer] : c.answers) Answer(text, answer);
    // Counting boxes beforehand proves the run showed at least one box of its own, so a box left
    // from an earlier case cannot satisfy the text check.
    size_t boxesBefore = ui.Boxes().size();
    Generate(input);
    EXPECT_EQ(FolderContents(folder), before);
    ASSERT_GT(ui.Boxes().size(), boxesBefore);
    EXPECT_NE(ui.Boxes().back().text.find(c.lastBox), std::string::npos) << ui.Boxes().back().text;
    // No case may leave a value for BOB02; "<no key>" means even the keys key could not be opened.
    EXPECT_EQ(RegistryValue("Key: BOB02"), "<no key>");
  }
}

TEST_F(GenerateRunTest, AMissingFolderIsCreatedOnlyOnYes) {
  std::string folder = dir.file("new/deeper/keys");
  // Refusing to create the missing folder ends the run: no level of the path, not even "new", may
  // be left, and the question is the only box.
  Answer("does not exist", IDNO);
  Generate(FromFile("CAROL03", 3, folder));
  EXPECT_FALSE(fs::exists(dir.file("new")));
  EXPECT_EQ(ui.Boxes().size(), 1u);

  // The second run accepts and must create every missing level before the keys are written into
  // the deepest one.
  Answer("does not exist", IDYES);
  Answer(kGenerated, IDOK);
  Generate(FromFile("CAROL03", 3, folder));
  EXPECT_TRUE(fs::exists(folder + "/secret.key"));
}

TEST_F(GenerateRunTest, ABadCardShowsTheCodeAndKeepsTheOldKeys) {
  std::string folder = dir.file("keys");
  fs::create_directories(folder);
  Answer(kGenerated, IDOK);
  Generate(FromFile("DAVE04", 44444444, folder));
  auto before = FolderContents(folder);
  RunInput input = FromFile("DAVE04", 55555555, folder);
  std::string card = ReadFileBytes(input.cardFile);
  // Only the first digit of the serial in the card's text is changed, turning 55555555 into
  // 65555555, so the card's check fails.
  card[card.find("55555555")] = '6';  // the check line no longer matches
  WriteFileBytes(input.cardFile, card);
  // The folder already holds DAVE04's keys, so the replace question is asked and accepted before
  // the card fails.
  Answer("already exists!", IDYES);
  Answer("Error code: -23", IDOK);
  Generate(input);
  // The error box is texts 190 and 191 followed by the card check's code, -23 here.
  EXPECT_EQ(ui.Boxes().back().text,
            LoadResString(190) + LoadResString(191) + "\nError code: -23");
  // Even with the replacement accepted, the first keys stay byte for byte.
  EXPECT_EQ(FolderContents(folder), before);
}

// A key folder that takes nothing new (a full disk, a read-only mount) cannot hold the
// staging folder: the box names the folder and says why, and the keys it holds stay.
TEST_F(GenerateRunTest, AFolderThatTakesNothingNewShowsWhyAndKeepsItsKeys) {
  // Runs once on an empty folder and once on a folder already holding keys, since a refusal must
  // not cost the older keys either.
  for (bool oldKeys : {false, true}) {
    SCOPED_TRACE(oldKeys ? "with older keys" : "empty");
    const std::string folder = dir.file(oldKeys ? "full-old" : "full-empty");
    fs::create_directories(folder);
    if (oldKeys) {
      Answer(kGenerated, IDOK);
      // The older keys are made with serial 12 before the folder is frozen; the Yes queued next
      // answers the replace question of the frozen run.
      Generate(FromFile("LENA12", 12, folder));
      ASSERT_EQ(OpenSecretKey(folder, kRunPhrase, false), 12);
      Answer("already exists!", IDYES);
    }
    const auto before = FolderContents(folder);
    {
      // Scoped so that `full` is destroyed before the folder is examined and before the next pass
      // begins.
      ImmutableFolder full(folder);
      // Where the flag cannot be set the whole test is skipped rather than passing without a
      // frozen folder.
      if (!full.Set()) GTEST_SKIP() << "the immutable flag cannot be set here";
      Answer(LoadResString(185), IDOK);
      Generate(FromFile("LENA12", 13, folder));
    }
    const auto& box = ui.Boxes().back();
    EXPECT_EQ(box.caption, LoadResString(142));
    // The box text must start with text 185, the folder path and a newline, and the system's text
    // for EPERM must follow somewhere after that head.
    const std::string head = LoadResString(185) + folder + "\n";
    EXPECT_EQ(box.text.rfind(head, 0), 0u) << box.text;
    EXPECT_NE(box.text.find(std::strerror(EPERM), head.size()), std::string::npos) << box.text;
    EXPECT_EQ(FolderContents(folder), before);
    if (oldKeys) {
      EXPECT_EQ(OpenSecretKey(folder, kRunPhrase, false), 12);
    }
    // The registry keeps pointing at the older secret.key when there was one and gets no key when
    // there was none.
    EXPECT_EQ(RegistryValue("Key: LENA12"), oldKeys ? folder + "/secret.key" : "<no key>");
  }
}

TEST_F(GenerateRunTest, YesReplacesTheKeysAndTheRegistryValue) {
  std::string folder = dir.file("keys");
  fs::create_directories(folder);
  Answer(kGenerated, IDOK);
  Generate(FromFile("ERIN05", 1, folder));
  // private.key stands for an extra of the older set that the new set makes obsolete;
  // AP1_keycard.info stands for a record of an earlier card.
  WriteFileBytes(folder + "/private.key", "an older private key");
  WriteFileBytes(folder + "/AP1_keycard.info", "SD=1\nAP=AP1\nOP=1\n");

  Answer("already exists!", IDYES);
  Answer(kGenerated, IDOK);
  Generate(FromFile("ERIN05", 2, folder));
  EXPECT_EQ(OpenSecretKey(folder, kRunPhrase, false), 2);
  EXPECT_FALSE(fs::exists(folder + "/private.key"));
  EXPECT_TRUE(fs::exists(folder + "/AP1_keycard.info")) << "records of earlier cards stay";
  // After the replacement the store holds one document, the same count as after a first run.
  EXPECT_EQ(DocumentsIn(folder + "/pubkeys.key"), 1);
  EXPECT_EQ(RegistryValue("Key: ERIN05"), folder + "/secret.key");
}

TEST_F(GenerateRunTest, AFolderWithOnlyRandomBytesAsksNothing) {
  std::string folder = dir.file("keys");
  fs::create_directories(folder);
  // Public.iks and random.bin alone do not count as keys to replace: no question is asked, so the
  // success box is the only box, and random.bin is rewritten to the usual 408 bytes.
  WriteFileBytes(folder + "/random.bin", "old random bytes");
  WriteFileBytes(folder + "/Public.iks", "old public key");
  Answer(kGenerated, IDOK);
  Generate(FromFile("FRANK06", 6, folder));
  EXPECT_EQ(ui.Boxes().size(), 1u);
  EXPECT_EQ(fs::file_size(folder + "/random.bin"), 408u);
  EXPECT_EQ(OpenSecretKey(folder, kRunPhrase, false), 6);
}

TEST_F(GenerateRunTest, TheSubfolderOptionAddsOneSeparator) {
  // With the option set, the run makes a subfolder named after the user in the typed folder.
  config->addKeyCard2Path = 1;
  // Typing the folder with or without a trailing slash must give the same path with a single
  // separator: keys/GINA07, never keys//GINA07.
  for (std::string typed : {dir.file("keys"), dir.file("keys") + "/"}) {
    SCOPED_TRACE(typed);
    // The folder is emptied each pass so the second pass is not asked to replace the first pass's
    // keys.
    fs::remove_all(dir.file("keys"));
    fs::create_directories(dir.file("keys"));
    Answer(kGenerated, IDOK);
    Generate(FromFile("GINA07", 7, typed));
    std::string folder = dir.file("keys") + "/GINA07";
    EXPECT_EQ(OpenSecretKey(folder, kRunPhrase, false), 7);
    EXPECT_EQ(RegistryValue("Key: GINA07"), folder + "/secret.key");
    EXPECT_EQ(ui.Boxes().back().text, LoadResString(201) + folder + "/Public.iks" + LoadResString(202));
  }
}

// A folder the Windows program made may name the file "public.iks": the new key takes
// that file's place and the success box names it as it stands on disk.
TEST_F(GenerateRunTest, TheSuccessBoxNamesThePublicKeyFileAsItIsOnDisk) {
  const std::string folder = dir.file("windows");
  fs::create_directories(folder);
  Answer(kGenerated, IDOK);
  Generate(FromFile("HANS08", 8, folder));
  // Spells the public key file with a lower-case name, as the Windows program may.
  fs::rename(folder + "/Public.iks", folder + "/public.iks");
  Answer("already exists!", IDYES);
  Answer(kGenerated, IDOK);
  Generate(FromFile("HANS08", 9, folder));
  EXPECT_EQ(ui.Boxes().back().text, LoadResString(201) + folder + "/public.iks" + LoadResString(202));
  // The new key went into public.iks, and no second spelling was made beside it.
  EXPECT_FALSE(fs::exists(folder + "/Public.iks"));
  KeyHandle key{};
  EXPECT_EQ(OpenPublicKeyFromFile(0, (folder + "/public.iks").c_str(), 9, &key, nullptr), 0);
  (void)CloseKey(&key);
}

// Table of a user identifier, whether the run names its key, the typed name, and the value name
// expected or nullptr for none. "api77" without a key name gets no value, with an empty key name
// it gets "Key: api77", a typed name becomes the value's name, and "apix1" gets the default name.
TEST_F(GenerateRunTest, TheRegistryValueFollowsTheApiPrefixRule) {
  struct Case {
    const char* userId;
    bool useKeyName;
    const char* keyName;
    const char* valueName;  // nullptr: no value
  } cases[] = {
      {"api77", false, "", nullptr},
      {"api77", true, "", "Key: api77"},
      {"api78", true, "Office key", "Office key"},
      {"apix1", false, "", "Key: apix1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userId);
    // Named and unnamed runs of one identifier work in separate folders.
    std::string folder = dir.file(c.userId + std::string(c.useKeyName ? "-named" : ""));
    fs::create_directories(folder);
    RunInput input = FromFile(c.userId, 8, folder);
    input.useKeyName = c.useKeyName;
    input.keyName = c.keyName;
    Answer(kGenerated, IDOK);
    Generate(input);
    // With no value expected, the default name must be absent too.
    if (c.valueName) {
      EXPECT_EQ(RegistryValue(c.valueName), folder + "/secret.key");
    }
    else EXPECT_EQ(RegistryValue("Key: " + std::string(c.userId)), "<no key>");
  }
}

TEST_F(GenerateRunTest, StartedByTheSiblingProgramMakesUnboundKeysAndUpdatesItsConfiguration) {
  // The run behaves as if started by the sibling program, whose configuration lies in the current
  // folder.
  config->startedByQuentrix = true;
  WriteFileBytes(cwd.file("Quentrix.exe.config"),
                 "<configuration>\n  <appSettings>\n    <add key=\"UserSecKeyPath\" value=\"old\" />\n"
                 "    <add key=\"ServerPubKeySN\" value=\"1\" />\n  </appSettings>\n</configuration>\n");
  std::string folder = dir.file("keys");
  fs::create_directories(folder);
  RunInput input = FromFile("api55", 9, folder);
  input.link = 1;
  // On this road the link answer is a question about making the keys unbound, and OK accepts it.
  Answer("without being tied to the computer?", IDOK);
  Answer(kGenerated, IDOK);
  Generate(input);
  EXPECT_EQ(OpenSecretKey(folder, kRunPhrase, false), 9) << "the keys are not bound";
  EXPECT_EQ(RegistryValue("Key: api55"), folder + "/secret.key") << "the sibling program needs the value";
  std::string written = ReadFileBytes(cwd.file("Quentrix.exe.config"));
  // The configuration is written anew with an XML declaration and CRLF line ends; it points
  // UserSecKeyPath at the new secret.key and sets ServerPubKeySN to 0.
  EXPECT_EQ(written.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n", 0), 0u);
  EXPECT_NE(written.find("value=\"" + folder + "/secret.key\""), std::string::npos);
  EXPECT_NE(written.find("key=\"ServerPubKeySN\" value=\"0\""), std::string::npos);
}

// The sibling program's configuration is changed under the lock of the current folder,
// which another run may hold. Where there is no file the run has nothing to write there
// and succeeds; a file that is there waits for that run, and the new keys stay.
TEST_F(GenerateRunTest, AnotherRunInTheCurrentFolderStopsOnlyAConfigurationThatIsThere) {
  const std::string sibling = "<configuration>\n  <appSettings>\n    <add key=\"UserSecKeyPath\" value=\"old\" />\n"
                              "  </appSettings>\n</configuration>\n";
  const std::string configFile = cwd.file("Quentrix.exe.config");
  // First without a configuration file in the current folder, then with one.
  for (bool there : {false, true}) {
    SCOPED_TRACE(there ? "configuration there" : "no configuration");
    config->startedByQuentrix = true;
    // Removing the file first makes each pass start without a configuration; only the second pass
    // writes one back.
    fs::remove(configFile);
    if (there) WriteFileBytes(configFile, sibling);
    const std::string folder = dir.file(there ? "keys-there" : "keys-none");
    fs::create_directories(folder);
    const size_t boxesBefore = ui.Boxes().size();
    {
      // While `other` holds the current folder's lock, this run cannot change the configuration;
      // the block releases the lock before the checks.
      OtherRun other(cwd.str());
      ASSERT_TRUE(other.Held());
      // The expected box differs: text 372 when a configuration is there to be written, the
      // success text otherwise.
      Answer(there ? LoadResString(372) : kGenerated, IDOK);
      Generate(FromFile("KATE11", 11, folder));
    }
    // Exactly one new box either way: the success box, or the error box in its place.
    ASSERT_EQ(ui.Boxes().size(), boxesBefore + 1);
    const auto& box = ui.Boxes().back();
    EXPECT_EQ(OpenSecretKey(folder, kRunPhrase, false), 11) << "the keys are made either way";
    if (!there) {
      EXPECT_EQ(box.text, LoadResString(201) + folder + "/Public.iks" + LoadResString(202));
      EXPECT_FALSE(fs::exists(configFile)) << "no configuration is made";
      continue;
    }
    EXPECT_EQ(box.caption, LoadResString(142));
    EXPECT_EQ(box.text.rfind(LoadResString(372), 0), 0u) << box.text;
    const std::string unwritable = LoadResString(370);
    // Text 370 holds a format directive, so only its fixed beginning up to the first '%' is sought
    // in the box.
    EXPECT_NE(box.text.find(unwritable.substr(0, unwritable.find('%'))), std::string::npos) << box.text;
    // The folder is named by its full path, not as ".".
    EXPECT_NE(box.text.find(FormatText(LoadResString(465).c_str(), fs::current_path().c_str())), std::string::npos)
        << box.text;
    // The configuration that waited for the lock is left byte for byte.
    EXPECT_EQ(ReadFileBytes(configFile), sibling);
  }
}

// A file that is there but cannot be read is never taken for one that is missing.
TEST_F(GenerateRunTest, ReadErrorsAreNoAbsence) {
  const std::string sibling = "<configuration>\n  <appSettings>\n    <add key=\"UserSecKeyPath\" value=\"old\" />\n"
                              "  </appSettings>\n</configuration>\n";
  struct Case {
    const char* name;
    const char* suffix;  // the file whose first step fails with EIO
    bool keysMade;
    std::vector<int> texts;  // string entries the error box holds, in order
  } cases[] = {
      {"card file", "JACK10.dat", false, {446}},
      {"sibling configuration", "Quentrix.exe.config", true, {372, 445}},
      {"registry file", "registry.reg", true, {372, 369}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config->startedByQuentrix = true;
    WriteFileBytes(cwd.file("Quentrix.exe.config"), sibling);
    // The folders are keys-0, keys-1 and keys-2, from each case's index in the array.
    std::string folder = dir.file(std::string("keys-") + std::to_string(&c - cases));
    fs::create_directories(folder);
    RunInput input = FromFile("JACK10", 10, folder);
    Answer("", IDOK);
    {
      // The seam fails the first file step on a path ending in the case's suffix and reports
      // whether it fired.
      FileFailureSeam seam({.failAtStep = 1, .pathSuffix = c.suffix});
      Generate(input);
      EXPECT_TRUE(seam.Triggered());
    }
    const std::string& box = ui.Boxes().back().text;
    EXPECT_EQ(ui.Boxes().back().caption, LoadResString(142));
    size_t at = 0;
    // Each text is sought from where the previous one was found, so the entries must appear in the
    // listed order; a text is cut at its first '%' because its rest is formatted.
    for (int id : c.texts) {
      std::string text = LoadResString(id);
      text = text.substr(0, text.find('%'));
      at = box.find(text, at);
      EXPECT_NE(at, std::string::npos) << box;
    }
    EXPECT_NE(box.find("Input/output error"), std::string::npos) << box;
    // Only the failed card read prevents the keys; the configuration and registry failures come
    // after the keys are made.
    EXPECT_EQ(fs::exists(folder + "/secret.key"), c.keysMade);
    if (c.keysMade) {
      EXPECT_EQ(OpenSecretKey(folder, kRunPhrase, false), 10) << "the keys stay";
    }
    // The sibling configuration comes last: it is never reached, or it was not read.
    EXPECT_EQ(ReadFileBytes(cwd.file("Quentrix.exe.config")), sibling);
  }
}

TEST_F(GenerateRunTest, TheNetworksKeysPerCountryAreImportedCertified) {
  // With importKey set, the network's keys for the chosen country are added to pubkeys.key beside
  // the user's.
  config->importKey = 1;
  struct Case {
    int country;
    int documents;  // the user's key and the network's
  } cases[] = {{0, 4}, {1, 2}, {2, 2}, {3, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.country);
    std::string folder = dir.file("country" + std::to_string(c.country));
    fs::create_directories(folder);
    RunInput input = FromFile("HANK08", 10, folder);
    input.country = c.country;
    Answer(kGenerated, IDOK);
    Generate(input);
    // Country 0 gives four documents, countries 1 and 2 give two, and country 3 gives five.
    EXPECT_EQ(DocumentsIn(folder + "/pubkeys.key"), c.documents);
  }
}

}  // namespace

namespace {

TEST_F(GenerateRunTest, TheShippedDemonstrationCardMakesKeys) {
  std::string folder = dir.file("demo");
  RunInput input;
  // The demonstration card shipped with the sources; the folder is left uncreated, so the
  // missing-folder question is answered Yes.
  input.cardFile = TROVAX_SOURCE_DIR "/resources/demo/DEMO01.dat";
  input.folder = folder;
  Answer("does not exist", IDYES);
  Answer("Keys have been successfully generated.", IDOK);
  Generate(input);
  // The key carries the card's own serial, 90001001.
  EXPECT_EQ(OpenSecretKey(folder, kRunPhrase, false), 90001001);
}

}  // namespace

namespace {

// A card of the foreign kind names "Rador" after its first character: it makes no key
// pair, and the records point at the key file named after its owner.
TEST_F(GenerateRunTest, AForeignCardMakesNoKeysAndCertifiesNothing) {
  std::string folder = dir.file("foreign");
  fs::create_directories(folder);
  // The owner name starts with "Rador", which picks the foreign kind of card.
  RunInput input = FromFile("RadorUser", 77, folder);
  // The success box names the public key file made from the owner's name with "S.iks" appended.
  Answer(LoadResString(201) + folder + "/RadorUserS.iks" + LoadResString(202), IDOK);
  Generate(input);
  EXPECT_FALSE(fs::exists(folder + "/secret.key"));
  EXPECT_EQ(ui.Boxes().back().text, LoadResString(201) + folder + "/RadorUserS.iks" + LoadResString(202));

  // With the network's keys to install there is no new secret key to certify them.
  config->importKey = 1;
  RunInput again = FromFile("RadorUser", 78, folder);
  // Country 0 with importKey set asks for the network keys, which need a new secret key to certify
  // them.
  again.country = 0;
  Answer(LoadResString(371), IDOK);
  Generate(again);
  // The run's last box is text 371 alone, and no key store is written.
  EXPECT_EQ(ui.Boxes().back().text, LoadResString(371));
  EXPECT_FALSE(fs::exists(folder + "/pubkeys.key"));
}

}  // namespace
