#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/resources/deployment_data.h"
#include "platform/resources/string_table.h"
#include "tests/support/temp_dir.h"

namespace {

class DeploymentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_.file("deployment.strings");
    setenv("TROVAX_DEPLOYMENT", file_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TROVAX_DEPLOYMENT");
    (void)ReloadDeploymentData();
  }
  void Deploy(const std::string& text) {
    WriteFileBytes(file_, text);
    DeploymentLoad load = ReloadDeploymentData();
    ASSERT_TRUE(load.ok) << load.error;
  }
  std::string Host(unsigned id) {
    char buffer[256] = {};
    LoadStringA(id, buffer, 250);
    return buffer;
  }
  TempDir dir_;
  std::string file_;
};

TEST_F(DeploymentTest, ShippedDefaultsUseTheReservedExampleDomain) {
  ASSERT_TRUE(ReloadDeploymentData().ok);  // no file: the defaults
  for (unsigned id : {109u, 12u, 111u, 112u, 113u, 114u, 117u}) {
    std::string host = Host(id);
    EXPECT_NE(host.find(".example.net/cgi-bin/java_keys.cgi"), std::string::npos) << id;
  }
  // The built-in keys are deployment data too: the shipped ones are demonstration
  // public-key documents (builtin_keys_test.cpp opens them), entry 7 of the foreign kind.
  for (unsigned id : {1u, 2u, 4u, 7u, 10u, 11u, 16u, 17u, 18u}) {
    EXPECT_TRUE(IsDeploymentId(id)) << id;
    EXPECT_EQ(LoadResString(id).substr(8, 4), id == 7 ? "01A1" : "01NS") << id;
  }
  EXPECT_FALSE(IsDeploymentId(142));
}

TEST_F(DeploymentTest, FileOverridesEntriesForTheTests) {
  Deploy("# loopback key servers\n109 \"127.0.0.1:18443/cgi-bin/java_keys.cgi\"\n12\t\"127.0.0.1:18444/cgi-bin/java_keys.cgi\"\r\n");
  EXPECT_EQ(Host(109), "127.0.0.1:18443/cgi-bin/java_keys.cgi");
  EXPECT_EQ(Host(12), "127.0.0.1:18444/cgi-bin/java_keys.cgi");
  EXPECT_EQ(Host(111), "keys-kz.example.net/cgi-bin/java_keys.cgi");  // untouched
  // Language does not matter for deployment data.
  ForcedUiLanguage russian(UiLanguage::Russian);
  EXPECT_EQ(Host(109), "127.0.0.1:18443/cgi-bin/java_keys.cgi");
}

TEST_F(DeploymentTest, KeyDocumentsKeepTheirLineBreaks) {
  Deploy("2 \"-----BEGIN-----\\r\\nline \\\"two\\\" \\\\ end\\r\\n\"\n");
  EXPECT_EQ(LoadResString(2), "-----BEGIN-----\r\nline \"two\" \\ end\r\n");
}

TEST_F(DeploymentTest, LongEntriesAreCutAfter1019Characters) {
  std::string cyrillic;
  for (int i = 0; i < 1500; ++i) cyrillic += "Ж";
  Deploy("2 \"" + std::string(1500, 'A') + "\"\n4 \"" + cyrillic + "\"\n");
  EXPECT_EQ(LoadResString(2), std::string(1019, 'A'));
  EXPECT_EQ(LoadResString(4), cyrillic.substr(0, 2 * 1019));  // characters, not bytes
  std::vector<char> buffer(2048);
  EXPECT_EQ(LoadStringA(2, buffer.data(), 2048), 1500);  // the key loader's own buffer
}

TEST_F(DeploymentTest, BadFileIsReportedAndTheDefaultsStand) {
  struct Case {
    std::string text;
    std::string error;
  } const cases[] = {
      {"109 \"ok.example.org/x\"\n142 \"Error\"\n", ":2: entry 142 is not deployment data"},
      {"109 \"unclosed\n", ":1: the text of entry 109"},
      {"109 bare\n", ":1: the text of entry 109"},
      {"host \"x\"\n", ":1: expected an id"},
      {"109 \"a\\qb\"\n", ":1: the text of entry 109"},
  };
  for (const Case& c : cases) {
    WriteFileBytes(file_, c.text);
    DeploymentLoad load = ReloadDeploymentData();
    EXPECT_FALSE(load.ok) << c.text;
    EXPECT_NE(load.error.find(file_ + c.error), std::string::npos) << load.error;
    EXPECT_EQ(Host(109), "keys.example.net/cgi-bin/java_keys.cgi") << c.text;
  }
}

TEST(DeploymentFilePath, EnvironmentThenTheSystemLocation) {
  unsetenv("TROVAX_DEPLOYMENT");
  EXPECT_EQ(DeploymentFilePath(), "/etc/trovax/deployment.strings");
  setenv("TROVAX_DEPLOYMENT", "/opt/site.strings", 1);
  EXPECT_EQ(DeploymentFilePath(), "/opt/site.strings");
  unsetenv("TROVAX_DEPLOYMENT");
}

}  // namespace
