// The sibling program's configuration file, loaded, changed and written back the way
// the application does it: only entries already present change, comments stay.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/xml/xml_test_util.h"
#include "xml/xml_load.h"
#include "xml/xml_writer.h"

namespace {

struct RunValues {
  const char* sd = "SD-1234";
  const char* ap = "AP-5678";
  const char* op = "OP-90";
  const char* folder = "/home/dealer/keys/USER01";
  unsigned long serial = 12345678;
};

// Returns false when the file does not load; then nothing is written.
bool UpdateConfig(const std::string& path, const RunValues& run) {
  CXmlNode root;
  char message[kXmlErrorTextSize];
  if (XmlLoadFile(path.c_str(), "utf-8", &root, 0, message) != 0) return false;
  CXmlNode& settings = root.Find("configuration/appSettings");
  settings.Find("add[key=SD]").SetAttribute("value", run.sd);
  settings.Find("add[key=AP]").SetAttribute("value", run.ap);
  settings.Find("add[key=OP]").SetAttribute("value", run.op);
  settings.Find("add[key=ServerPubKeysPath]/@value").SetTextF("%s\\pubkeys.key", run.folder);
  settings.Find("add[key=UserPubKeyPath]/@value").SetTextF("%s\\pubkeys.key", run.folder);
  settings.Find("add[key=UserSecKeyPath]/@value").SetTextF("%s\\secret.key", run.folder);
  settings.Find("add[key=User secret key path]/@value").SetTextF("%s\\secret.key", run.folder);
  char serial[32];
  std::snprintf(serial, sizeof serial, "%lu", run.serial);
  settings.Find("add[key=ServerPubKeySN]").SetAttribute("value", serial);
  settings.Find("add[key=Server public key SN]").SetAttribute("value", serial);
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  bool ok = std::fputs("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", f) != EOF && XmlWriteStream(f, &root, 0, 0) == 0;
  return (std::fclose(f) == 0) && ok;
}

TEST(SiblingConfig, GoldenFilesAfterAnUpdate) {
  const char* kFixtures[] = {"plain", "bom_crlf_comments", "no_values", "no_app_settings"};
  for (const char* name : kFixtures) {
    SCOPED_TRACE(name);
    TempDir dir;
    std::string path = dir.file("Quentrix.exe.config");
    WriteFileBytes(path, ReadTestData(std::string("sibling/") + name + ".config"));
    ASSERT_TRUE(UpdateConfig(path, RunValues{}));
    std::string written = ReadFileBytes(path);
    EXPECT_EQ(written, ReadTestData(std::string("sibling/") + name + ".expected"));
    EXPECT_TRUE(XmllintAccepts(written));
    // A second run with the same values changes nothing more.
    ASSERT_TRUE(UpdateConfig(path, RunValues{}));
    EXPECT_EQ(ReadFileBytes(path), written);
  }
}

TEST(SiblingConfig, EntriesThatAreMissingStayMissing) {
  TempDir dir;
  std::string path = dir.file("Quentrix.exe.config");
  WriteFileBytes(path, ReadTestData("sibling/no_values.config"));
  RunValues run;
  run.serial = 0;  // no network key installed
  ASSERT_TRUE(UpdateConfig(path, run));
  CXmlNode root;
  ASSERT_EQ(XmlLoadFile(path.c_str(), "utf-8", &root, 0, nullptr), 0);
  CXmlNode& settings = root.Find("configuration/appSettings");
  EXPECT_STREQ(settings.Find("add[key=SD]/@value").GetValue(), "SD-1234");  // attribute added
  EXPECT_STREQ(settings.Find("add[key=AP]/@value").GetValue(), "AP-5678");
  EXPECT_EQ(settings.Find("add[key=UserSecKeyPath]").FindAttribute("value"), nullptr);
  EXPECT_STREQ(settings.Find("add[key=ServerPubKeySN]/@value").GetValue(), "0");
  EXPECT_STREQ(settings.Find("add[key=OP]").GetName(), "");  // never added
  EXPECT_EQ(settings.GetChildCount(), 5);
}

TEST(SiblingConfig, CommentsSurviveALoadChangeWrite) {
  TempDir dir;
  std::string path = dir.file("Quentrix.exe.config");
  WriteFileBytes(path, ReadTestData("sibling/bom_crlf_comments.config"));
  ASSERT_TRUE(UpdateConfig(path, RunValues{}));
  std::string written = ReadFileBytes(path);
  for (const char* comment : {"<!-- Quentrix settings: edited by hand and by the key tool -->", "<!-- dealer codes -->",
                              "<!-- key files: \xD0\x9F\xD1\x83\xD1\x82\xD1\x8C \xD0\xBA \xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87\xD0\xB0\xD0\xBC -->",
                              "<!-- trailing comment -->", "<!-- after the document -->"})
    EXPECT_NE(written.find(comment), std::string::npos) << comment;
}

TEST(SiblingConfig, LongCommentSurvivesWhole) {
  TempDir dir;
  std::string path = dir.file("Quentrix.exe.config");
  std::string old_settings;
  for (int i = 0; i < 2000; ++i) old_settings += "\n    <add key=\"Old" + std::to_string(i) + "\" value=\"x\" />";
  WriteFileBytes(path, "<configuration>\n  <appSettings>\n    <!--" + old_settings +
                           "\n    -->\n    <add key=\"SD\" value=\"old\" />\n  </appSettings>\n</configuration>\n");
  ASSERT_TRUE(UpdateConfig(path, RunValues{}));
  std::string written = ReadFileBytes(path);
  EXPECT_NE(written.find("<!--" + old_settings + "\n    -->"), std::string::npos);
  EXPECT_NE(written.find("value=\"SD-1234\""), std::string::npos);
}

TEST(SiblingConfig, FileThatDoesNotLoadIsLeftAlone) {
  TempDir dir;
  std::string path = dir.file("Quentrix.exe.config");
  EXPECT_FALSE(UpdateConfig(path, RunValues{}));
  EXPECT_FALSE(std::filesystem::exists(path));
  const std::string broken = "<configuration><appSettings><add key=\"SD\" value=\"x\"/>";  // cut off
  WriteFileBytes(path, broken);
  EXPECT_FALSE(UpdateConfig(path, RunValues{}));
  EXPECT_EQ(ReadFileBytes(path), broken);
}

}  // namespace
