// The sibling program's configuration after a run: the XML library's golden files, with
// this program's '/' paths and CR LF line ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/client_config.h"
#include "platform/files/files.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kGoldens = TROVAX_SOURCE_DIR "/tests/xml/data/sibling/";

ClientConfigValues Values() {
  return {"SD-1234", "AP-5678", "OP-90", "/home/dealer/keys/USER01", 12345678};
}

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
  for (size_t at = 0; (at = text.find("USER01\\", at)) != std::string::npos;) text[at + 6] = '/';
  return WithCrLf(text);
}

TEST(ClientConfig, GoldenFilesAfterAnUpdate) {
  for (const char* name : {"plain", "bom_crlf_comments", "no_values", "no_app_settings"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    std::string path = dir.file("Quentrix.exe.config");
    WriteFileBytes(path, ReadFileBytes(kGoldens + name + ".config"));
    ASSERT_TRUE(UpdateClientConfig(path, Values()).ok);
    EXPECT_EQ(ReadFileBytes(path), Expected(name));
  }
}

TEST(ClientConfig, AFileThatDoesNotLoadIsLeftAlone) {
  TempDir dir;
  std::string path = dir.file("Quentrix.exe.config");
  EXPECT_TRUE(UpdateClientConfig(path, Values()).ok);
  EXPECT_FALSE(std::filesystem::exists(path));
  const std::string broken = "<configuration><appSettings><add key=\"SD\" value=\"x\"/>";
  WriteFileBytes(path, broken);
  EXPECT_TRUE(UpdateClientConfig(path, Values()).ok);
  EXPECT_EQ(ReadFileBytes(path), broken);
}

TEST(ClientConfig, AFailedWriteIsReportedAndKeepsTheOldFile) {
  TempDir dir;
  std::string path = dir.file("Quentrix.exe.config");
  const std::string original = ReadFileBytes(kGoldens + "plain.config");
  WriteFileBytes(path, original);
  WriteFailureSeam seam(10);
  FileResult result = UpdateClientConfig(path, Values());
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(result.error.empty());
  EXPECT_EQ(ReadFileBytes(path), original);
}

}  // namespace
