// "Generate" with the key card from the key server: the fetch, the card kept beside the
// keys, the upload and what an accepted upload leaves.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/key_server/form_codec.h"
#include "platform/registry/reg_key.h"
#include "platform/resources/string_table.h"
#include "signature/keys/key_operations.h"
#include "tests/app/runs/generate_run/run_fixture.h"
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
