// The sibling program's configuration after a run: only entries already present change,
// comments stay, the paths take '/' and the lines end in CR LF. The golden files under
// data/sibling hold a configuration before and exactly after an update.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/helpers/run_helpers.h"
#include "app/runs/client_config.h"
#include "platform/files/files.h"
#include "platform/resources/string_table.h"
#include "tests/app/other_account.h"
#include "tests/app/other_run.h"
#include "tests/support/temp_dir.h"
#include "tests/xml/xml_test_util.h"
#include "xml/xml_load.h"

namespace {

ClientConfigValues Values() {
  return {"SD-1234", "AP-5678", "OP-90", "/home/dealer/keys/USER01/pubkeys.key", "/home/dealer/keys/USER01/secret.key",
          12345678};
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A configuration file in a temporary folder, holding `text` at first.
struct ConfigFile {
  explicit ConfigFile(const std::string& text) { WriteFileBytes(path, text); }
  TempDir dir;
  std::string path = dir.file(kClientConfigFile);
};

TEST(ClientConfig, GoldenFilesAfterAnUpdate) {
  for (const char* name : {"plain", "bom_crlf_comments", "no_values", "no_app_settings"}) {
    SCOPED_TRACE(name);
    ConfigFile file(ReadTestData(std::string("sibling/") + name + ".config"));
    ASSERT_TRUE(UpdateClientConfig(file.path, Values()).ok);
    const std::string written = ReadFileBytes(file.path);
    EXPECT_EQ(written, ReadTestData(std::string("sibling/") + name + ".expected"));
    EXPECT_TRUE(XmllintAccepts(written));
    // A second run with the same values changes nothing more.
    ASSERT_TRUE(UpdateClientConfig(file.path, Values()).ok);
    EXPECT_EQ(ReadFileBytes(file.path), written);
  }
}

TEST(ClientConfig, EntriesThatAreMissingStayMissing) {
  ConfigFile file(ReadTestData("sibling/no_values.config"));
  ClientConfigValues values = Values();
  values.networkSerial = 0;  // no network key installed
  ASSERT_TRUE(UpdateClientConfig(file.path, values).ok);
  CXmlNode root;
  ASSERT_EQ(XmlLoadFile(file.path.c_str(), "utf-8", &root, 0, nullptr), 0);
  CXmlNode& settings = root.Find("configuration/appSettings");
  EXPECT_STREQ(settings.Find("add[key=SD]/@value").GetValue(), "SD-1234");  // attribute added
  EXPECT_STREQ(settings.Find("add[key=AP]/@value").GetValue(), "AP-5678");
  EXPECT_EQ(settings.Find("add[key=UserSecKeyPath]").FindAttribute("value"), nullptr);
  EXPECT_STREQ(settings.Find("add[key=ServerPubKeySN]/@value").GetValue(), "0");
  EXPECT_STREQ(settings.Find("add[key=OP]").GetName(), "");  // never added
  EXPECT_EQ(settings.GetChildCount(), 5);
}

TEST(ClientConfig, CommentsSurvive) {
  ConfigFile file(ReadTestData("sibling/bom_crlf_comments.config"));
  ASSERT_TRUE(UpdateClientConfig(file.path, Values()).ok);
  const std::string written = ReadFileBytes(file.path);
  for (const char* comment : {"<!-- Quentrix settings: edited by hand and by the key tool -->", "<!-- dealer codes -->",
                              "<!-- key files: \xD0\x9F\xD1\x83\xD1\x82\xD1\x8C \xD0\xBA \xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87\xD0\xB0\xD0\xBC -->",
                              "<!-- trailing comment -->", "<!-- after the document -->"})
    EXPECT_NE(written.find(comment), std::string::npos) << comment;
}

TEST(ClientConfig, ALongCommentSurvivesWhole) {
  std::string comment;
  for (int i = 0; i < 2000; ++i) comment += "\n    <add key=\"Old" + std::to_string(i) + "\" value=\"x\" />";
  comment = "<!--" + comment + "\n    -->";
  ConfigFile file("<configuration>\n  <appSettings>\n    " + comment +
                  "\n    <add key=\"SD\" value=\"old\" />\n  </appSettings>\n</configuration>\n");
  ASSERT_TRUE(UpdateClientConfig(file.path, Values()).ok);
  const std::string written = ReadFileBytes(file.path);
  EXPECT_NE(written.find(WithCrLf(comment)), std::string::npos);
  EXPECT_NE(written.find("value=\"SD-1234\""), std::string::npos);
}

// Only a missing file means the sibling program is not set up here. A file that is there
// but cannot be read or parsed is a failure, and is left as it is.
TEST(ClientConfig, AFileThatDoesNotLoadIsLeftAloneAndOnlyAMissingOneIsNoFailure) {
  ForcedUiLanguage english(UiLanguage::English);
  const std::string broken = "<configuration><appSettings><add key=\"SD\" value=\"x\"/>";
  const std::string plain = ReadTestData("sibling/plain.config");
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nullopt: no file
    std::optional<FileFailurePlan> seam;
    bool ok;
    const char* reason;  // a part of the error
  } cases[] = {
      {"missing", std::nullopt, std::nullopt, true, ""},
      {"not XML", broken, std::nullopt, false, "a tag in it is not closed (line 1)."},
      {"open fails", plain, FileFailurePlan{.failAtStep = 1, .pathSuffix = ".config"}, false, "Input/output error"},
      {"read fails", plain, FileFailurePlan{.failAtStep = 2, .pathSuffix = ".config"}, false, "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.file(kClientConfigFile);
    if (c.content) WriteFileBytes(path, *c.content);
    FileResult result;
    {
      std::optional<FileFailureSeam> seam;
      if (c.seam) seam.emplace(*c.seam);
      result = UpdateClientConfig(path, Values());
    }
    EXPECT_EQ(result.ok, c.ok) << result.error;
    if (c.ok) {
      EXPECT_FALSE(std::filesystem::exists(path)) << "no file is made";
      continue;
    }
    EXPECT_EQ(result.error.rfind("The configuration file of the payment program could not be read:\n", 0), 0u)
        << result.error;
    EXPECT_NE(result.error.find(c.reason), std::string::npos) << result.error;
    EXPECT_EQ(ReadFileBytes(path), *c.content);
  }
}

// A missing file asks for nothing, not even its folder's lock: another run may hold that
// folder, or it may not be there to open, and a run with nothing to write is no failure.
TEST(ClientConfig, AMissingFileIsNoFailureWhereverItsFolderStands) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    const char* path;    // in the temporary folder
    const char* link;    // nullptr: no link; otherwise `path` is a link to this
    bool folderHeld;     // another run holds the temporary folder
  } cases[] = {
      {"folder held by another run", kClientConfigFile, nullptr, true},
      {"folder that is not there", "gone/Quentrix.exe.config", nullptr, false},
      {"link into a folder that is not there", kClientConfigFile, "gone/Quentrix.exe.config", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file(c.path);
    if (c.link) fs::create_symlink(dir.file(c.link), path);
    std::optional<OtherRun> other;
    if (c.folderHeld) {
      ASSERT_TRUE(other.emplace(dir.str()).Held());
    }
    FileResult result = UpdateClientConfig(path, Values());
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_FALSE(fs::exists(path)) << "no file is made";
    if (c.link) {
      EXPECT_TRUE(fs::is_symlink(path));
    }
    EXPECT_FALSE(fs::exists(dir.file("gone")));
  }
}

// Only a file that is not there means that the sibling program is not set up here: one
// that is there but cannot be looked at (a link to itself, a link into a folder this
// account cannot search) is a failure that names it, and it stays as it was.
TEST(ClientConfig, AFileThatCannotBeLookedAtIsAFailureAndStays) {
  namespace fs = std::filesystem;
  ForcedUiLanguage english(UiLanguage::English);
  {
    SCOPED_TRACE("a link to itself");
    TempDir dir;
    const std::string path = dir.file(kClientConfigFile);
    fs::create_symlink(kClientConfigFile, path);
    FileResult result = UpdateClientConfig(path, Values());
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(path), std::string::npos) << result.error;
    EXPECT_NE(result.error.find(SystemErrorText(ELOOP)), std::string::npos) << result.error;
    ASSERT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(fs::read_symlink(path), kClientConfigFile);
  }
  SCOPED_TRACE("a link into a folder this account cannot search");
  if (geteuid() != 0) GTEST_SKIP() << "another account is needed, which only root can take";
  TempDir dir;
  fs::permissions(dir.str(), fs::perms::all);
  const std::string locked = dir.file("locked");
  fs::create_directory(locked);
  const std::string plain = ReadTestData("sibling/plain.config");
  WriteFileBytes(locked + "/" + kClientConfigFile, plain);
  fs::permissions(locked, fs::perms::none);
  const std::string path = dir.file(kClientConfigFile);
  fs::create_symlink(locked + "/" + kClientConfigFile, path);
  const OtherAccountStep step = AsOtherAccount(65534, [&] {
    FileResult result = UpdateClientConfig(path, Values());
    return std::string(result.ok ? "ok" : "failed") + "\n" + result.error;
  });
  fs::permissions(locked, fs::perms::owner_all);
  ASSERT_EQ(step.status, 0) << step.said;
  EXPECT_EQ(step.said.rfind("failed\n", 0), 0u) << step.said;
  EXPECT_NE(step.said.find(SystemErrorText(EACCES)), std::string::npos) << step.said;
  EXPECT_EQ(ReadFileBytes(locked + "/" + kClientConfigFile), plain);
  EXPECT_TRUE(fs::is_symlink(path));
}

// A file that is there is changed only under the lock of the folder that holds it (the
// one its link names): while another run works there it is refused and left as it was.
TEST(ClientConfig, AFileThatIsThereWaitsForTheRunInItsFolder) {
  namespace fs = std::filesystem;
  ForcedUiLanguage english(UiLanguage::English);
  const std::string original = ReadTestData("sibling/plain.config");
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "a link to the file" : "the file");
    TempDir dir;
    const std::string path = dir.file(kClientConfigFile);
    const std::string home = linked ? dir.file("shared") : dir.str();
    fs::create_directories(home);
    WriteFileBytes(home + "/" + kClientConfigFile, original);
    if (linked) fs::create_symlink(home + "/" + kClientConfigFile, path);
    {
      OtherRun other(home);
      ASSERT_TRUE(other.Held());
      FileResult result = UpdateClientConfig(path, Values());
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(result.error,
                FormatText(LoadResString(370).c_str(), FormatText(LoadResString(465).c_str(), home.c_str()).c_str()));
      EXPECT_EQ(ReadFileBytes(path), original);
      EXPECT_EQ(fs::is_symlink(path), linked);
    }
    ASSERT_TRUE(UpdateClientConfig(path, Values()).ok);
    EXPECT_EQ(ReadFileBytes(path), ReadTestData("sibling/plain.expected"));
    EXPECT_EQ(fs::is_symlink(path), linked);
  }
}

TEST(ClientConfig, AFailedWriteIsReportedAndKeepsTheOldFile) {
  const std::string original = ReadTestData("sibling/plain.config");
  ConfigFile file(original);
  WriteFailureSeam seam(10);
  FileResult result = UpdateClientConfig(file.path, Values());
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(result.error.empty());
  EXPECT_EQ(ReadFileBytes(file.path), original);
}

}  // namespace
