// "Generate" with the key card from the key server: the fetch, the card kept beside the
// keys, the upload and what an accepted upload leaves.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "app/helpers/run_helpers.h"
#include "app/key_server/form_codec.h"
#include "binding/key_hard_anchor.h"
#include "platform/registry/reg_key.h"
#include "platform/resources/string_table.h"
#include "platform/text/cp1251.h"
#include "signature/keys/key_operations.h"
#include "tests/app/file_changes.h"
#include "tests/app/immutable_folder.h"
#include "tests/app/other_run.h"
#include "tests/app/runs/generate_run/run_fixture.h"
#include "tests/app/russian_boxes.h"
#include "tests/support/key_server/key_server_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string FormValue(const std::string& text) {
  std::string out(text.size() * 3 + 1, '\0');
  out.resize(static_cast<size_t>(UrlEncode(text.data(), static_cast<int>(text.size()), out.data(),
                                           static_cast<int>(out.size()))));
  return out;
}

std::string Base64(const std::string& text) {
  unsigned length = 0;
  EXPECT_TRUE(Base64Encode(text.data(), static_cast<unsigned>(text.size()), nullptr, length));
  std::string out(length, '\0');
  EXPECT_TRUE(Base64Encode(text.data(), static_cast<unsigned>(text.size()), out.data(), length));
  out.resize(length);
  return out;
}

std::string CardReply(const std::string& userId, uint32_t serial, const std::string& ap = "AP22") {
  return "Error=0&KeyCard=" + FormValue(Base64(MakeCard(userId, serial))) + "&SD=" + FormValue(Base64("SD-1")) +
         "&AP=" + FormValue(Base64(ap)) + "&OP=" + FormValue(Base64("OP-3")) + "\r\n";
}

// The first built-in network key: a public-key document as the server would return it.
std::string NetworkKey() { return FindStringEntry(2).value_or(""); }

std::string NetworkKeyReply() { return "PublicKey=" + FormValue(NetworkKey()) + "\r\n"; }

// The serial of the secret key in the file, opened with the run's phrase; a negative code
// when it does not open.
long SecretKeySerial(const std::string& path) {
  SecureString phrase;
  if (!Utf8ToCp1251(kRunPhrase, phrase)) return -1000;
  KeyHardAnchor anchor(false);
  KeyHandle key{};
  const int result = anchor.OpenSecretKeyFile(0, path.c_str(), phrase.c_str(), &key);
  const long serial = result == 0 ? static_cast<long>(key.serial) : result;
  (void)CloseKey(&key);
  return serial;
}

long PublicKeySerial(const std::string& path) {
  KeyHandle key{};
  const int result = OpenPublicKeyFromFile(0, path.c_str(), 0, &key, nullptr);
  const long serial = result == 0 ? static_cast<long>(key.serial) : result;
  (void)CloseKey(&key);
  return serial;
}

// The names of the folder's entries that differ from `name` at most in letter case.
std::vector<std::string> Spellings(const std::string& folder, const std::string& name) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (SameNameIgnoringCase(entry.path().filename().string(), name)) found.push_back(entry.path().filename().string());
  }
  return found;
}

bool HasStagingFolder(const std::string& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(".trovax-new-", 0) == 0) return true;
  }
  return false;
}

class GenerateFromServerTest : public GenerateRunTest {
 protected:
  void SetUp() override {
    if (std::string missing = KeyServerFixture::Missing(); !missing.empty()) GTEST_SKIP() << missing;
    server();  // started before the test's own temporary folder takes TMPDIR's place
    GenerateRunTest::SetUp();
    server().Reset();
    fs::create_directories(keys);
  }
  KeyServerFixture& server() { return KeyServerFixture::Instance(); }

  RunInput FromServer() {
    RunInput input;
    input.source = 0;
    input.login = "1001";  // the page's login and password edits take digits
    input.password = "2002";
    input.folder = keys;
    input.country = 0;
    return input;
  }

  // The next run gets the card of DEALER01 with `serial` and AP22, and `upload` as the
  // reply to its upload.
  void ScriptRun(uint32_t serial, const std::string& upload = NetworkKeyReply()) {
    server().Reset();
    server().Script({ScriptedReply::Ok(CardReply("DEALER01", serial)), ScriptedReply::Ok(upload)});
  }
  // A run from the server in which every question is answered Yes and every other box OK;
  // the texts of its boxes. While the first question is open, `whileAsked` acts on the
  // folder, as the user or a program of theirs would.
  std::vector<std::string> RunFromServer(std::function<void()> whileAsked = {}) {
    ui.AnswerBoxesBy([&whileAsked](const MessageBoxRequest& box) {
      if ((box.type & MB_TYPEMASK) != MB_YESNO) return IDOK;
      if (whileAsked) std::exchange(whileAsked, nullptr)();
      return IDYES;
    });
    const size_t before = ui.Boxes().size();
    Generate(FromServer());
    ui.AnswerBoxesBy(nullptr);
    std::vector<std::string> texts;
    for (size_t i = before; i < ui.Boxes().size(); ++i) texts.push_back(ui.Boxes()[i].text);
    return texts;
  }
  // The public keys the server received since its last Reset, as they were sent.
  std::vector<std::string> Uploads() {
    std::vector<std::string> keys;
    for (const RecordedRequest& request : server().Requests()) {
      if (request.body.find("&query=putpublickey&") != std::string::npos) {
        keys.push_back(request.body.substr(request.body.find("&key=") + 5));
      }
    }
    return keys;
  }
  // The key folder after a first run: the keys of 11111111, the card, its information
  // file, the network's key and random.bin.
  std::map<std::string, std::string> MakeOldSet() {
    ScriptRun(11111111);
    const std::vector<std::string> boxes = RunFromServer();
    EXPECT_EQ(boxes, std::vector<std::string>{LoadResString(214)});
    std::map<std::string, std::string> old = FolderContents(keys);
    EXPECT_EQ(old.size(), 7u);
    return old;
  }
  void PutFiles(const std::map<std::string, std::string>& files) {
    fs::remove_all(keys);
    fs::create_directories(keys);
    for (const auto& [name, bytes] : files) WriteFileBytes(keys + "/" + name, bytes);
  }
};

TEST_F(GenerateFromServerTest, FetchesACardEachRunAndRegistersTheKey) {
  server().Script({ScriptedReply::Ok(CardReply("DEALER01", 11111111)),
                   ScriptedReply::Ok("PublicKey=" + FormValue(NetworkKey()) + "\r\n")});
  Answer("keys were successfully created and registered", IDOK);
  Generate(FromServer());

  auto requests = server().Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, "UserID=1001&Password=2002&query=getcard");
  std::string uploaded = ReadFileBytes(keys + "/Public.iks");
  EXPECT_NE(requests[1].body.find("&query=putpublickey&phrase=empty&key="), std::string::npos);
  EXPECT_EQ(requests[1].body.substr(requests[1].body.find("&key=") + 5), FormValue(uploaded));

  EXPECT_EQ(ReadFileBytes(keys + "/DEALER01.dat"), MakeCard("DEALER01", 11111111));
  EXPECT_EQ(ReadFileBytes(keys + "/AP22_keycard.info"), "SD=SD-1\nAP=AP22\nOP=OP-3\n");
  EXPECT_EQ(ReadFileBytes(keys + "/bank_.iks"), NetworkKey() + "\r\n");  // as received, with the reply's line end
  EXPECT_EQ(OpenSecretKey(keys, kRunPhrase, false), 11111111);

  // The second run fetches a card of its own and replaces the keys on Yes; the first
  // card's records stay.
  server().Reset();
  server().Script({ScriptedReply::Ok(CardReply("DEALER01", 22222222, "AP23")), ScriptedReply::Ok("\r\n")});
  Answer("already exists!", IDYES);
  Answer("keys were successfully created and registered", IDOK);
  Generate(FromServer());
  EXPECT_EQ(server().Requests().size(), 2u);
  EXPECT_EQ(OpenSecretKey(keys, kRunPhrase, false), 22222222);
  EXPECT_EQ(ReadFileBytes(keys + "/DEALER01.dat"), MakeCard("DEALER01", 22222222));
  EXPECT_TRUE(fs::exists(keys + "/AP22_keycard.info"));
  EXPECT_TRUE(fs::exists(keys + "/AP23_keycard.info"));
  EXPECT_EQ(ReadFileBytes(keys + "/bank_.iks"), NetworkKey() + "\r\n") << "an empty network key leaves the old file";
}

TEST_F(GenerateFromServerTest, ARefusedUploadIsReportedAndTheKeysStay) {
  server().Script({ScriptedReply::Ok(CardReply("DEALER02", 33333333)), ScriptedReply::Ok("Error=5\r\n")});
  Answer("Error registering the keys on the server", IDOK);
  Answer("Keys have been successfully generated.", IDOK);
  Generate(FromServer());
  const auto& boxes = ui.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, LoadResString(142));
  EXPECT_EQ(boxes[0].text.find("% s"), std::string::npos) << "the reason takes the place of \"% s\"";
  EXPECT_FALSE(fs::exists(keys + "/AP22_keycard.info"));
  EXPECT_FALSE(fs::exists(keys + "/bank_.iks"));
  EXPECT_EQ(OpenSecretKey(keys, kRunPhrase, false), 33333333);
}

// The key is registered by then: the user hears why there is no "bank_.iks", and the
// records the payment software needs still follow, then the success.
TEST_F(GenerateFromServerTest, ANetworkKeyThatIsNoPublicKeyIsNotWrittenAndTheRunGoesOn) {
  config->startedByQuentrix = true;
  WriteFileBytes(cwd.file("Quentrix.exe.config"),
                 "<configuration>\n  <appSettings>\n    <add key=\"ServerPubKeySN\" value=\"1\" />\n"
                 "  </appSettings>\n</configuration>\n");
  server().Script({ScriptedReply::Ok(CardReply("DEALER03", 44444444)),
                   ScriptedReply::Ok("PublicKey=" + FormValue("not a key") + "\r\n")});
  Answer(LoadResString(367), IDOK);
  Answer("keys were successfully created and registered", IDOK);
  Generate(FromServer());
  ASSERT_EQ(ui.Boxes().size(), 2u);
  EXPECT_EQ(ui.Boxes()[0].caption, LoadResString(142));
  EXPECT_FALSE(fs::exists(keys + "/bank_.iks"));
  EXPECT_EQ(OpenSecretKey(keys, kRunPhrase, false), 44444444);
  EXPECT_TRUE(fs::exists(keys + "/AP22_keycard.info"));
  EXPECT_EQ(fs::file_size(keys + "/random.bin"), 408u);
  CRegKey key;
  std::string value;
  ASSERT_EQ(key.Open(HKEY_CURRENT_USER, "Software\\ZemkoCom\\Keys"), RegStatus::Success);
  EXPECT_EQ(key.QueryStringValue("Key: DEALER03", value), RegStatus::Success);
  EXPECT_EQ(value, keys + "/secret.key");
  EXPECT_NE(ReadFileBytes(cwd.file("Quentrix.exe.config")).find("key=\"ServerPubKeySN\" value=\"0\""),
            std::string::npos);
}

TEST_F(GenerateFromServerTest, ServerValuesThatCannotNameFilesAreRefusedBeforeWriting) {
  struct Case {
    const char* name;
    std::string reply;
  } cases[] = {
      {"AP with a separator", CardReply("DEALER04", 1, "../AP")},
      {"AP with a line break", CardReply("DEALER04", 1, "AP\nSD=forged")},
      {"user identifier with a separator", CardReply("../x", 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server().Reset();
    server().Script({ScriptedReply::Ok(c.reply)});
    Answer("", IDOK);
    Generate(FromServer());
    EXPECT_EQ(ui.Boxes().back().caption, LoadResString(142));
    EXPECT_TRUE(FolderContents(keys).empty());
    EXPECT_EQ(server().Requests().size(), 1u) << "nothing uploaded";
  }
}

// Whatever holds one of the run's names in the key folder but is no file (a folder of the
// user's, a pipe) stops the run at its look, before its question: the card is not saved,
// nothing is uploaded, and the folder and the records stay as they were.
TEST_F(GenerateFromServerTest, WhatIsNoFileUnderAKeyFileNameStopsTheRunAndNothingIsUploaded) {
  const std::map<std::string, std::string> old = MakeOldSet();
  const std::string registry = ReadFileBytes(registryFile);
  for (const char* name : {"secret.key", "pubkeys.key", "Public.iks", "random.bin", "bank_.iks", "AP22_keycard.info",
                           "DEALER01.dat"}) {
    for (const bool pipe : {false, true}) {
      SCOPED_TRACE(std::string(name) + (pipe ? ", a pipe" : ", a folder"));
      PutFiles(old);
      const std::string path = keys + "/" + name;
      fs::remove(path);
      if (pipe) {
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      } else {
        fs::create_directory(path);
        WriteFileBytes(path + "/thesis.odt", "my thesis");
      }
      const std::map<std::string, std::string> before = FolderContents(keys);
      ScriptRun(22222222);
      EXPECT_EQ(RunFromServer(),
                std::vector<std::string>{FormatText(LoadResString(511).c_str(), keys.c_str(), name)});
      EXPECT_EQ(Uploads(), std::vector<std::string>{});
      EXPECT_EQ(FolderContents(keys), before);
      if (pipe) {
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(path)));
      } else {
        EXPECT_EQ(FolderContents(path), (std::map<std::string, std::string>{{"thesis.odt", "my thesis"}}));
      }
      EXPECT_FALSE(HasStagingFolder(keys));
      EXPECT_EQ(ReadFileBytes(registryFile), registry) << "a value was written";
      if (HasFailure()) return;
    }
  }
}

// Two spellings of one key file: the run cannot tell which is the user's; it names both,
// changes nothing and uploads nothing.
TEST_F(GenerateFromServerTest, TwoSpellingsOfAKeyFileStopTheRunAndNothingIsUploaded) {
  const std::map<std::string, std::string> old = MakeOldSet();
  const std::pair<const char*, const char*> cases[] = {{"Public.iks", "public.iks"}, {"secret.key", "SECRET.KEY"}};
  for (const auto& [name, other] : cases) {
    SCOPED_TRACE(other);
    PutFiles(old);
    WriteFileBytes(keys + "/" + other, std::string("an older ") + other);
    const std::map<std::string, std::string> before = FolderContents(keys);
    ScriptRun(22222222);
    const std::vector<std::string> boxes = RunFromServer();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string text = LoadResString(510);
    EXPECT_TRUE(boxes[0] == FormatText(text.c_str(), keys.c_str(), name, other) ||
                boxes[0] == FormatText(text.c_str(), keys.c_str(), other, name))
        << boxes[0];
    EXPECT_EQ(Uploads(), std::vector<std::string>{});
    EXPECT_EQ(FolderContents(keys), before);
  }
}

// The key registered is the one just put in place, byte for byte, as the folder spells
// "Public.iks"; the key files and the records are replaced as they are spelled, and the
// registry value names the secret key that is there.
TEST_F(GenerateFromServerTest, TheUploadCarriesThePublicIksJustPutInPlaceAsItIsSpelled) {
  const std::map<std::string, std::string> old = MakeOldSet();
  const std::map<std::string, std::string> written = {
      {"secret.key", "secret.key"},   {"pubkeys.key", "pubkeys.key"},   {"Public.iks", "Public.iks"},
      {"bank_.iks", "bank_.iks"},     {"DEALER01.dat", "DEALER01.dat"}, {"AP22_keycard.info", "AP22_keycard.info"},
      {"random.bin", "random.bin"}};
  // As a file system that ignores case may have them.
  const std::map<std::string, std::string> fat = {
      {"secret.key", "SECRET.KEY"},   {"pubkeys.key", "PUBKEYS.KEY"},   {"Public.iks", "public.iks"},
      {"bank_.iks", "BANK_.IKS"},     {"DEALER01.dat", "dealer01.dat"}, {"AP22_keycard.info", "ap22_KEYCARD.INFO"},
      {"random.bin", "RANDOM.BIN"}};
  uint32_t serial = 22222222;
  for (const auto* spelled : {&written, &fat}) {
    SCOPED_TRACE(spelled->at("Public.iks"));
    std::map<std::string, std::string> files;
    for (const auto& [name, bytes] : old) files[spelled->at(name)] = bytes;
    PutFiles(files);
    ScriptRun(++serial);
    const std::string question = LoadResString(188) + keys + LoadResString(189);
    EXPECT_EQ(RunFromServer(), (std::vector<std::string>{question, LoadResString(214)}));
    auto in = [&](const std::string& name) { return keys + "/" + spelled->at(name); };
    const std::vector<std::string> uploads = Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0], FormValue(ReadFileBytes(in("Public.iks"))));
    EXPECT_EQ(PublicKeySerial(in("Public.iks")), serial) << "the new key";
    EXPECT_EQ(SecretKeySerial(in("secret.key")), serial);
    for (const auto& [name, onDisk] : *spelled) {
      EXPECT_EQ(Spellings(keys, name), std::vector<std::string>{onDisk}) << "one file of that name";
    }
    EXPECT_EQ(ReadFileBytes(in("DEALER01.dat")), MakeCard("DEALER01", serial));
    EXPECT_EQ(ReadFileBytes(in("AP22_keycard.info")), "SD=SD-1\nAP=AP22\nOP=OP-3\n");
    EXPECT_EQ(ReadFileBytes(in("bank_.iks")), NetworkKey() + "\r\n");
    EXPECT_NE(ReadFileBytes(in("random.bin")), old.at("random.bin"));
    CRegKey key;
    std::string value;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, "Software\\ZemkoCom\\Keys"), RegStatus::Success);
    EXPECT_EQ(key.QueryStringValue("Key: DEALER01", value), RegStatus::Success);
    EXPECT_EQ(value, in("secret.key"));
  }
}

// A record the run writes beside the keys may be a link into a folder that several key
// folders share. While another run works in that folder the write is refused with the box
// that names the folder, after the new keys were kept; the file the link names and the
// temporary files of that run's writes stay as they are.
TEST_F(GenerateFromServerTest, ALinkedRecordInAFolderAnotherRunHoldsIsRefusedAndTheNewKeysStay) {
  const std::string shared = dir.file("shared");
  const struct {
    const char* name;
    unsigned text;
  } cases[] = {{"AP22_keycard.info", 365}, {"bank_.iks", 366}, {"random.bin", 368}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& folder : {keys, shared}) {
      fs::remove_all(folder);
      fs::create_directories(folder);
    }
    const std::string target = shared + "/" + c.name;
    const std::string temporary = shared + "/." + c.name + ".tmp-a1B2c3";
    WriteFileBytes(target, "the shared file");
    WriteFileBytes(temporary, "being written");
    fs::create_symlink(target, keys + "/" + c.name);
    ScriptRun(33333333);
    std::vector<std::string> boxes;
    {
      OtherRun other(shared);
      ASSERT_TRUE(other.Held());
      boxes = RunFromServer();
    }
    const std::string held = FormatText(LoadResString(465).c_str(), shared.c_str());
    EXPECT_EQ(boxes, std::vector<std::string>{LoadResString(372) + FormatText(LoadResString(c.text).c_str(), held.c_str())});
    EXPECT_EQ(Uploads().size(), 1u);
    EXPECT_EQ(SecretKeySerial(keys + "/secret.key"), 33333333);
    EXPECT_TRUE(fs::is_symlink(keys + "/" + c.name));
    EXPECT_EQ(ReadFileBytes(target), "the shared file");
    EXPECT_EQ(fs::exists(temporary) ? ReadFileBytes(temporary) : "<removed>", "being written");
  }
}

// The key-card information file and bank_.iks are written after the keys are in place
// and registered, each only over what the run's look found under its name, in any
// spelling; through a link of the user's, only while the link leads to what the look
// found. What came or changed there while the question was open, in the folder or behind
// a link, is the user's: it stays byte for byte, a link stays a link, and no second
// spelling is made beside it; the keys, the other records and the sibling program's
// configuration are made all the same, and the last box ends with the reason each file
// was not written, naming the entry. Where bank_.iks is the user's, the configuration
// names no network key of this run. random.bin goes with the old keys as they are
// replaced: what came under its name stops their replacement.
TEST_F(GenerateFromServerTest, ARecordThatCameOrChangedWhileTheQuestionWasOpenStays) {
  std::map<std::string, std::string> old = MakeOldSet();
  // Older records than this run's: a write of them shows.
  old["bank_.iks"] = "an older network key\r\n";
  old["AP22_keycard.info"] = "SD=SD-0\nAP=AP22\nOP=OP-0\n";
  config->startedByQuentrix = true;
  const std::string sibling = cwd.file("Quentrix.exe.config");
  const std::string siblingBefore =
      "<configuration>\n  <appSettings>\n    <add key=\"UserSecKeyPath\" value=\"old\" />\n"
      "    <add key=\"ServerPubKeySN\" value=\"1\" />\n  </appSettings>\n</configuration>\n";
  const std::string bank = keys + "/bank_.iks", info = keys + "/AP22_keycard.info";
  KeyHandle network{};
  ASSERT_EQ(OpenPublicKey(0, NetworkKey().data(), int(NetworkKey().size()), 0, &network, nullptr), 0);
  const std::string networkSerial = std::to_string(network.serial);
  (void)CloseKey(&network);
  const std::string elsewhere = dir.file("elsewhere");
  auto behind = [&](const std::string& name) { return elsewhere + "/" + name; };
  auto rewrittenWithItsTimes = [](const std::string& path) {
    const struct stat found = LookAt(path);
    std::string bytes = ReadFileBytes(path);
    for (char& c : bytes) c = char(c ^ 0x20);
    RewriteInPlace(path, bytes);
    KeepTimes(path, found);
    ASSERT_TRUE(SameTime(LookAt(path), found));
  };
  const struct {
    const char* what;
    std::vector<std::string> without;  // the files of the old set not there when the run looks
    std::function<void()> change;
    // The entries that stay, with the text of the step that would have written each, in
    // the order the run comes to them.
    std::vector<std::pair<std::string, unsigned>> stays;
    bool keysKept = false;  // the change stops the replacement of the keys
    // The records that are links to a file outside the folder with the set's bytes, or
    // to nothing where the set goes without them.
    std::vector<std::string> linked = {};
  } cases[] = {
      {"bank_.iks rewritten in place to its length, its times put back", {}, [&] { rewrittenWithItsTimes(bank); },
       {{"bank_.iks", 366}}},
      {"the key-card information swapped for a copy of the same size and time", {},
       [&] { RenameACopyOver(info, "SD=SD-9\nAP=AP22\nOP=OP-9\n"); }, {{"AP22_keycard.info", 365}}},
      {"BANK_.IKS put where the look found none", {"bank_.iks"},
       [&] { WriteFileBytes(keys + "/BANK_.IKS", "my network key"); }, {{"BANK_.IKS", 366}}},
      {"the key-card information in other letter case put where the look found none", {"AP22_keycard.info"},
       [&] { WriteFileBytes(keys + "/ap22_KEYCARD.INFO", "SD=mine\n"); }, {{"ap22_KEYCARD.INFO", 365}}},
      {"both rewritten in place",
       {},
       [&] {
         rewrittenWithItsTimes(bank);
         rewrittenWithItsTimes(info);
       },
       {{"AP22_keycard.info", 365}, {"bank_.iks", 366}}},
      {"random.bin put where the look found none", {"random.bin"},
       [&] { WriteFileBytes(keys + "/random.bin", "my random bytes"); }, {{"random.bin", 368}}, true},
      {"nothing changed", {}, [] {}, {}},
      {"both links, the files they lead to rewritten in place to their length, their times put back",
       {},
       [&] {
         rewrittenWithItsTimes(behind("bank_.iks"));
         rewrittenWithItsTimes(behind("AP22_keycard.info"));
       },
       {{"AP22_keycard.info", 365}, {"bank_.iks", 366}},
       false,
       {"bank_.iks", "AP22_keycard.info"}},
      {"both links to nothing, a file put behind each",
       {"bank_.iks", "AP22_keycard.info"},
       [&] {
         WriteFileBytes(behind("bank_.iks"), "my network key");
         WriteFileBytes(behind("AP22_keycard.info"), "SD=mine\n");
       },
       {{"AP22_keycard.info", 365}, {"bank_.iks", 366}},
       false,
       {"bank_.iks", "AP22_keycard.info"}},
      {"both links, nothing changed behind them", {}, [] {}, {}, false, {"bank_.iks", "AP22_keycard.info"}},
  };
  const std::string question = LoadResString(188) + keys + LoadResString(189);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> files = old;
    for (const std::string& name : c.without) files.erase(name);
    PutFiles(files);
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere);
    for (const std::string& name : c.linked) {
      if (files.count(name)) fs::rename(keys + "/" + name, behind(name));
      fs::create_symlink(behind(name), keys + "/" + name);
    }
    WriteFileBytes(sibling, siblingBefore);
    {
      CRegKey key;
      ASSERT_EQ(key.Open(HKEY_CURRENT_USER, "Software\\ZemkoCom\\Keys"), RegStatus::Success);
      ASSERT_EQ(key.SetStringValue("Key: DEALER01", "an earlier value"), RegStatus::Success);
    }
    ScriptRun(22222222);
    std::map<std::string, std::string> afterChange;
    const std::vector<std::string> boxes = RunFromServer([&] {
      c.change();
      afterChange = FolderContents(keys);
    });
    ASSERT_FALSE(afterChange.empty()) << "no question";
    for (const auto& [entry, text] : c.stays) {
      EXPECT_EQ(ReadFileBytes(keys + "/" + entry), afterChange.at(entry)) << entry << ", byte for byte";
      EXPECT_EQ(Spellings(keys, entry), std::vector<std::string>{entry}) << "one entry of that name";
    }
    for (const std::string& name : c.linked) {
      std::error_code notALink;
      EXPECT_EQ(fs::read_symlink(keys + "/" + name, notALink), behind(name)) << name << " stays the user's link";
    }
    if (c.keysKept) {
      EXPECT_EQ(boxes, (std::vector<std::string>{
                           question, FormatText(LoadResString(533).c_str(), keys.c_str(), c.stays[0].first.c_str())}));
      EXPECT_EQ(Uploads(), std::vector<std::string>{});
      EXPECT_EQ(FolderContents(keys), afterChange);
      EXPECT_EQ(ReadFileBytes(sibling), siblingBefore);
      continue;
    }
    std::string last = LoadResString(214);
    for (const auto& [entry, text] : c.stays) {
      const std::string reason = FormatText(LoadResString(540).c_str(), keys.c_str(), entry.c_str());
      last += "\n\n" + FormatText(LoadResString(text).c_str(), reason.c_str());
    }
    EXPECT_EQ(boxes, (std::vector<std::string>{question, last}));
    EXPECT_EQ(Uploads().size(), 1u);
    EXPECT_EQ(SecretKeySerial(keys + "/secret.key"), 22222222);
    EXPECT_FALSE(HasStagingFolder(keys));
    auto stays = [&](const std::string& name) {
      return std::any_of(c.stays.begin(), c.stays.end(),
                         [&](const auto& entry) { return SameNameIgnoringCase(entry.first, name); });
    };
    if (!stays("bank_.iks")) {
      EXPECT_EQ(ReadFileBytes(bank), NetworkKey() + "\r\n");
    }
    if (!stays("AP22_keycard.info")) {
      EXPECT_EQ(ReadFileBytes(info), "SD=SD-1\nAP=AP22\nOP=OP-3\n");
    }
    CRegKey key;
    std::string value;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, "Software\\ZemkoCom\\Keys"), RegStatus::Success);
    EXPECT_EQ(key.QueryStringValue("Key: DEALER01", value), RegStatus::Success);
    EXPECT_EQ(value, keys + "/secret.key");
    const std::string configuration = ReadFileBytes(sibling);
    EXPECT_NE(configuration.find("value=\"" + keys + "/secret.key\""), std::string::npos) << configuration;
    const std::string serial = stays("bank_.iks") ? "0" : networkSerial;
    EXPECT_NE(configuration.find("key=\"ServerPubKeySN\" value=\"" + serial + "\""), std::string::npos)
        << configuration;
    if (HasFailure()) return;
  }
}

// A run killed while it wrote one of the records left the writer's temporary file beside
// it; the next write of that file, under the folder's lock, removes it. A file that only
// looks like one is the user's and stays.
TEST_F(GenerateFromServerTest, TheTemporaryOfAKilledWriteOfARecordGoesAtItsNextWrite) {
  const std::vector<std::string> abandoned = {".bank_.iks.tmp-a1B2c3", ".AP22_keycard.info.tmp-b2C3d4",
                                              ".DEALER01.dat.tmp-c3D4e5"};
  const std::vector<std::string> mine = {".bank_.iks.tmp-old", ".bank_.iks.tmp-a1B2c3d4", ".bank_.iks.tmp-a1B2c"};
  for (const std::string& name : abandoned) WriteFileBytes(keys + "/" + name, "cut short");
  for (const std::string& name : mine) WriteFileBytes(keys + "/" + name, "mine");
  ScriptRun(44444444);
  EXPECT_EQ(RunFromServer(), std::vector<std::string>{LoadResString(214)});
  EXPECT_EQ(ReadFileBytes(keys + "/bank_.iks"), NetworkKey() + "\r\n");
  for (const std::string& name : abandoned) EXPECT_FALSE(fs::exists(keys + "/" + name)) << name;
  for (const std::string& name : mine) EXPECT_EQ(ReadFileBytes(keys + "/" + name), "mine") << name;
}

// A Russian user reads Russian on the key server's road too: the question, the success,
// and a failure's reason with the system's own text for its error, in Russian; only the
// paths and the names of files and of the network stand as they are. Nothing is
// uploaded from a folder the run cannot work in.
TEST_F(GenerateFromServerTest, ARussianUserReadsEveryBoxInRussian) {
  const std::map<std::string, std::string> old = MakeOldSet();
  RussianUser russian;
  const std::string shared = dir.file("shared");
  const std::vector<std::string> named = {
      keys,       keys + "/Public.iks", keys + "/bank_.iks", keys + "/DEALER01.dat", shared, shared + "/bank_.iks",
      "Public.iks", "bank_.iks",        "DEALER01.dat",      "Varnholt",              "AP22_keycard.info"};
  enum class Failure {
    FrozenFolder,
    LoopUnderBankIks,
    FolderUnderCard,
    LinkedBankIksInFrozenFolder,
    BankIksRewrittenWhileAsked,
    KeyCardInfoRewrittenWhileAsked
  };
  const struct {
    const char* what;
    Failure failure;
    int error;       // whose text in the user's language the box gives; 0: none
    size_t uploads;  // the keys registered before the failure
  } failures[] = {
      {"a link to itself under bank_.iks", Failure::LoopUnderBankIks, ELOOP, 0},
      {"a folder under the card's name", Failure::FolderUnderCard, 0, 0},
      {"the folder takes nothing new", Failure::FrozenFolder, EPERM, 0},
      // The network's key is written after the upload, through the link.
      {"bank_.iks a link into a folder that takes nothing new", Failure::LinkedBankIksInFrozenFolder, EPERM, 1},
      // The keys are made and registered; the success box ends with why the file stays.
      {"bank_.iks rewritten while the question is open", Failure::BankIksRewrittenWhileAsked, 0, 1},
      {"the key-card information rewritten while the question is open", Failure::KeyCardInfoRewrittenWhileAsked, 0,
       1},
  };
  bool frozenSkipped = false;
  for (const auto& f : failures) {
    SCOPED_TRACE(f.what);
    PutFiles(old);
    std::optional<ImmutableFolder> frozen;
    std::function<void()> whileAsked;
    std::string stays;  // the file that stays, and the text of the step that would have written it
    unsigned stepText = 0;
    bool set = true;
    switch (f.failure) {
      case Failure::BankIksRewrittenWhileAsked:
        stays = "bank_.iks";
        stepText = 366;
        break;
      case Failure::KeyCardInfoRewrittenWhileAsked:
        stays = "AP22_keycard.info";
        stepText = 365;
        break;
      case Failure::LinkedBankIksInFrozenFolder:
        fs::create_directories(shared);
        WriteFileBytes(shared + "/bank_.iks", old.at("bank_.iks"));
        fs::remove(keys + "/bank_.iks");
        fs::create_symlink(shared + "/bank_.iks", keys + "/bank_.iks");
        set = frozen.emplace(shared).Set();
        break;
      case Failure::LoopUnderBankIks:
        fs::remove(keys + "/bank_.iks");
        fs::create_symlink("bank_.iks", keys + "/bank_.iks");
        break;
      case Failure::FolderUnderCard:
        fs::remove(keys + "/DEALER01.dat");
        fs::create_directory(keys + "/DEALER01.dat");
        break;
      case Failure::FrozenFolder:
        set = frozen.emplace(keys).Set();
        break;
    }
    if (!set) {
      frozenSkipped = true;
      continue;
    }
    if (!stays.empty()) {
      whileAsked = [&] { WriteInPlace(keys + "/" + stays, "mine"); };
    }
    ScriptRun(22222222);
    const size_t shown = ui.Boxes().size();
    const std::vector<std::string> boxes = RunFromServer(whileAsked);
    frozen.reset();
    ASSERT_FALSE(boxes.empty());
    if (!stays.empty()) {
      const std::string reason = FormatText(LoadResString(540).c_str(), keys.c_str(), stays.c_str());
      EXPECT_EQ(boxes.back(),
                LoadResString(214) + "\n\n" + FormatText(LoadResString(stepText).c_str(), reason.c_str()));
      EXPECT_EQ(ReadFileBytes(keys + "/" + stays), "mine");
    }
    if (f.error != 0) {
      EXPECT_NE(boxes.back().find(SystemErrorText(f.error)), std::string::npos) << boxes.back();
    }
    ExpectBoxesReadInRussian(ui.Boxes(), shown, named);
    EXPECT_EQ(Uploads().size(), f.uploads);
  }

  PutFiles(old);
  ScriptRun(22222222);
  const size_t shown = ui.Boxes().size();
  const std::vector<std::string> boxes = RunFromServer();
  EXPECT_EQ(boxes, (std::vector<std::string>{LoadResString(188) + keys + LoadResString(189), LoadResString(214)}));
  ExpectBoxesReadInRussian(ui.Boxes(), shown, named);
  EXPECT_EQ(Uploads().size(), 1u);
  EXPECT_EQ(SecretKeySerial(keys + "/secret.key"), 22222222);
  if (frozenSkipped) GTEST_SKIP() << "the file system takes no immutable flag here";
}

// The key registered is read from the Public.iks just put in place. When that read fails
// nothing is uploaded, and the box about the registration says why, in the user's
// language.
TEST_F(GenerateFromServerTest, APublicIksThatCannotBeReadForTheUploadIsToldWhyInRussian) {
  const std::map<std::string, std::string> old = MakeOldSet();
  RussianUser russian;
  PutFiles(old);
  ScriptRun(22222222);
  std::vector<std::string> boxes;
  {
    // The read of the new Public.iks for the upload: the first read of it once it is in place.
    FileFailureSeam seam(
        {.failAtStep = 1, .pathSuffix = "/keys/Public.iks", .onlyStep = FileStep::Read, .errorNumber = EIO});
    boxes = RunFromServer();
    EXPECT_TRUE(seam.Triggered());
  }
  EXPECT_EQ(Uploads(), std::vector<std::string>{});
  EXPECT_EQ(SecretKeySerial(keys + "/secret.key"), 22222222) << "the new keys stay";
  const std::string publicIks = keys + "/Public.iks";
  EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [&](const std::string& box) {
    return box.find(publicIks) != std::string::npos && box.find(SystemErrorText(EIO)) != std::string::npos;
  })) << "no box says why the key was not registered";
}

TEST_F(GenerateFromServerTest, AFailedFetchSaysWhy) {
  server().Script({ScriptedReply::Ok("Error=2\r\n")});
  Answer(LoadResString(183), IDOK);
  Generate(FromServer());
  EXPECT_EQ(ui.Boxes().back().text, LoadResString(183) + "\n(" + LoadResString(216) + ")");
  EXPECT_TRUE(FolderContents(keys).empty());

  RunInput noLogin = FromServer();
  noLogin.login.clear();
  Answer(LoadResString(221), IDOK);
  Generate(noLogin);
  EXPECT_EQ(server().Requests().size(), 1u);
}

}  // namespace
