// The sibling program's configuration after a run: the XML library's golden files, with
// this program's '/' paths and CR LF line ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/client_config.h"
#include "platform/files/files.h"
#include "platform/resources/string_table.h"
#include "tests/support/temp_dir.h"

namespace {

// Golden files shared with the XML library's tests: each name has a ".config" input and a
// ".expected" result.
const std::string kGoldens = TROVAX_SOURCE_DIR "/tests/xml/data/sibling/";

ClientConfigValues Values() {
  // The fourth value is a path with '/' separators, which is why Expected turns the goldens'
  // backslash after USER01 into '/'.
  return {"SD-1234", "AP-5678", "OP-90", "/home/dealer/keys/USER01", 12345678};
}

// Puts '\r' before every '\n', so "a\nb" becomes "a\r\nb". A text that already has "\r\n" would
// come out as "\r\r\n".
std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string Expected(const std::string& name) {
  std::string text = ReadFileBytes(kGoldens + name + ".expected");
  // "USER01" is six characters, so offset 6 is the backslash. The next search starts at the same
  // place, which now reads "USER01/" and no longer matches, so the loop moves on and ends.
  for (size_t at = 0; (at = text.find("USER01\\", at)) != std::string::npos;) text[at + 6] = '/';
  return WithCrLf(text);
}

TEST(ClientConfig, GoldenFilesAfterAnUpdate) {
  // Each golden is copied into a fresh temporary folder, so the update never writes into the
  // source tree.
  for (const char* name : {"plain", "bom_crlf_comments", "no_values", "no_app_settings"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    std::string path = dir.file("Quentrix.exe.config");
    WriteFileBytes(path, ReadFileBytes(kGoldens + name + ".config"));
    ASSERT_TRUE(UpdateClientConfig(path, Values()).ok);
    EXPECT_EQ(ReadFileBytes(path), Expected(name));
  }
}

// Only a missing file means the sibling program is not set up here. A file that is there
// but cannot be read or parsed is a failure, and is left as it is.
TEST(ClientConfig, AFileThatDoesNotLoadIsLeftAloneAndOnlyAMissingOneIsNoFailure) {
  // The error prefix checked below is the English text.
  ForcedUiLanguage english(UiLanguage::English);
  // Neither element is ever closed, so the parse fails.
  const std::string broken = "<configuration><appSettings><add key=\"SD\" value=\"x\"/>";
  const std::string plain = ReadFileBytes(kGoldens + "plain.config");
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nullopt: no file
    std::optional<FileFailurePlan> seam;
    bool ok;
    const char* reason;  // a part of the error
  } cases[] = {
      {"missing", std::nullopt, std::nullopt, true, ""},
      {"not XML", broken, std::nullopt, false, "unclosed tag"},
      {"open fails", plain, FileFailurePlan{.failAtStep = 1, .pathSuffix = ".config"}, false, "Input/output error"},
      {"read fails", plain, FileFailurePlan{.failAtStep = 2, .pathSuffix = ".config"}, false, "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.file("Quentrix.exe.config");
    if (c.content) WriteFileBytes(path, *c.content);
    FileResult result;
    {
      std::optional<FileFailureSeam> seam;
      // The seam lives only inside this block, so the ReadFileBytes that checks the file
      // afterwards runs without injected failures.
      if (c.seam) seam.emplace(*c.seam);
      result = UpdateClientConfig(path, Values());
    }
    EXPECT_EQ(result.ok, c.ok) << result.error;
    if (c.ok) {
      // A missing file counts as success, but the update must not create the file.
      EXPECT_FALSE(std::filesystem::exists(path)) << "no file is made";
      continue;
    }
    // rfind with position 0 can only match at 0, so this is a starts-with check.
    EXPECT_EQ(result.error.rfind("The configuration file of the payment program could not be read:\n", 0), 0u)
        << result.error;
    EXPECT_NE(result.error.find(c.reason), std::string::npos) << result.error;
    EXPECT_EQ(ReadFileBytes(path), *c.content);
  }
}

TEST(ClientConfig, AFailedWriteIsReportedAndKeepsTheOldFile) {
  TempDir dir;
  std::string path = dir.file("Quentrix.exe.config");
  const std::string original = ReadFileBytes(kGoldens + "plain.config");
  WriteFileBytes(path, original);
  // The write is made to fail. The file must still hold its original bytes afterwards, so a failed
  // update leaves no half-written file.
  WriteFailureSeam seam(10);
  FileResult result = UpdateClientConfig(path, Values());
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(result.error.empty());
  EXPECT_EQ(ReadFileBytes(path), original);
}

}  // namespace
