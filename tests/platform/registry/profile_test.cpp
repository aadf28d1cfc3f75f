#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/files/files.h"
#include "platform/registry/profile.h"
#include "platform/registry/registry_store.h"
#include "registry_fixture.h"

namespace {

using ProfileTest = RegistryTest;

TEST_F(ProfileTest, BothTypesRoundTrip) {
  EXPECT_EQ(GetProfileInt("Trovax", "country", 7), 7);
  EXPECT_EQ(GetProfileString("Trovax", "TrovaxFolder", "/default"), "/default");
  ASSERT_TRUE(WriteProfileInt("Trovax", "country", 3).ok);
  ASSERT_TRUE(WriteProfileInt("Trovax", "HardArchor", -1).ok);
  ASSERT_TRUE(WriteProfileString("Trovax", "TrovaxFolder", "/home/a/ключи \"x\"\\y").ok);
  ASSERT_TRUE(WriteProfileString("Trovax", "empty", "").ok);
  EXPECT_EQ(GetProfileInt("Trovax", "country", 7), 3);
  EXPECT_EQ(GetProfileInt("Trovax", "HardArchor", 1), -1);
  EXPECT_EQ(GetProfileString("Trovax", "TrovaxFolder", ""), "/home/a/ключи \"x\"\\y");
  EXPECT_EQ(GetProfileString("Trovax", "empty", "default"), "");
  std::string text = ReadFileBytes(path());
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Varnholt\\trovax\\Trovax]"), std::string::npos);
  EXPECT_NE(text.find("\"HardArchor\"=dword:ffffffff"), std::string::npos);
}

TEST_F(ProfileTest, WronglyTypedValueReadsAsTheDefault) {
  ASSERT_TRUE(WriteProfileString("Trovax", "country", "2").ok);
  ASSERT_TRUE(WriteProfileInt("Trovax", "proxyLogin", 5).ok);
  EXPECT_EQ(GetProfileInt("Trovax", "country", 9), 9);
  EXPECT_EQ(GetProfileString("Trovax", "proxyLogin", "anna"), "anna");
}

TEST_F(ProfileTest, ProgramNameAndCompanyMakeTheKey) {
  SetProfileAppName("trovax4");
  ASSERT_TRUE(WriteProfileInt("Trovax", "engine", 2).ok);
  SetProfileAppName("trovax");
  EXPECT_EQ(GetProfileInt("Trovax", "engine", 0), 0);
  EXPECT_EQ(ProfileSectionPath("Trovax"), "HKEY_CURRENT_USER\\Software\\Varnholt\\trovax\\Trovax");
  SetProfileAppName("trovax4");
  EXPECT_EQ(GetProfileInt("Trovax", "engine", 0), 2);
}

TEST_F(ProfileTest, DamagedFileIsNeitherReadNorOverwritten) {
  ASSERT_TRUE(CreateFolders(dir_.file("config/trovax")).ok);
  const std::string damaged = "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"a\"=\"open\n";
  WriteFileBytes(path(), damaged);
  EXPECT_EQ(GetProfileInt("Trovax", "country", 4), 4);
  FileResult result = WriteProfileInt("Trovax", "country", 1);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("line 3"), std::string::npos) << result.error;
  EXPECT_EQ(ReadFileBytes(path()), damaged);
}

TEST_F(ProfileTest, TextThatIsNotUtf8IsNeitherLostNorRewritten) {
  // A value edited by hand in windows-1251 with a tab in it: written back in the hex form
  // it would have come out empty.
  ASSERT_TRUE(CreateFolders(dir_.file("config/trovax")).ok);
  const std::string handEdited =
      "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Varnholt\\trovax\\Trovax]\n"
      "\"TrovaxFolder\"=\"/home/a/\t\xEA\xEB\xFE\xF7\xE8\"\n";
  WriteFileBytes(path(), handEdited);
  FileResult result = WriteProfileInt("Trovax", "country", 1);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("line 4"), std::string::npos) << result.error;
  EXPECT_EQ(ReadFileBytes(path()), handEdited);
}

TEST_F(ProfileTest, FailedWriteIsReportedAndKeepsTheOldFile) {
  ASSERT_TRUE(WriteProfileString("Trovax", "TrovaxFolder", "/old").ok);
  std::string before = ReadFileBytes(path());
  {
    WriteFailureSeam seam(10);
    FileResult result = WriteProfileString("Trovax", "TrovaxFolder", "/new");
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.empty());
  }
  EXPECT_EQ(ReadFileBytes(path()), before);
  EXPECT_EQ(GetProfileString("Trovax", "TrovaxFolder", ""), "/old");
}

TEST_F(ProfileTest, NamesAndTextsTheFileCannotHoldAreRefused) {
  EXPECT_FALSE(WriteProfileInt("Trovax", "line\nbreak", 1).ok);
  EXPECT_FALSE(WriteProfileInt("", "x", 1).ok);
  EXPECT_FALSE(WriteProfileString("Trovax", "x", "\xFF\xFE").ok);
  EXPECT_FALSE(PathExists(path()));
}

TEST_F(ProfileTest, TwoWritersUnderTheLockLoseNothing) {
  constexpr int kWriters = 4;
  constexpr int kValues = 25;
  pid_t children[kWriters];
  for (int w = 0; w < kWriters; ++w) {
    children[w] = fork();
    ASSERT_GE(children[w], 0);
    if (children[w] == 0) {
      int failures = 0;
      for (int i = 0; i < kValues; ++i) {
        std::string name = "w" + std::to_string(w) + "v" + std::to_string(i);
        failures += !WriteProfileInt("Trovax", name, w * 1000 + i).ok;
      }
      _exit(failures);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kValues; ++i) {
      std::string name = "w" + std::to_string(w) + "v" + std::to_string(i);
      EXPECT_EQ(GetProfileInt("Trovax", name, -1), w * 1000 + i) << name;
    }
  }
}

TEST(RegistryFilePath, FollowsTheEnvironment) {
  unsetenv("TROVAX_REGISTRY_FILE");
  setenv("XDG_CONFIG_HOME", "/xdg", 1);
  EXPECT_EQ(RegistryFilePath(), "/xdg/trovax/registry.reg");
  setenv("XDG_CONFIG_HOME", "relative", 1);  // ignored, as the XDG rules say
  setenv("HOME", "/home/anna", 1);
  EXPECT_EQ(RegistryFilePath(), "/home/anna/.config/trovax/registry.reg");
  setenv("TROVAX_REGISTRY_FILE", "/tmp/x.reg", 1);
  EXPECT_EQ(RegistryFilePath(), "/tmp/x.reg");
  unsetenv("TROVAX_REGISTRY_FILE");
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
