#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files/files.h"
#include "platform/registry/reg_key.h"
#include "registry_fixture.h"

namespace {

using RegKeyTest = RegistryTest;

TEST_F(RegKeyTest, CreateWriteAndQuery) {
  CRegKey key;
  ASSERT_EQ(key.Create(HKEY_CURRENT_USER, "Software\\ZemkoCom\\Keys"), RegStatus::Success);
  EXPECT_EQ(key.SetStringValue("Key: alice", "/home/alice/keys/secret.key"), RegStatus::Success);
  EXPECT_EQ(key.SetDWORDValue("count", 5), RegStatus::Success);
  key.Close();

  CRegKey again;
  ASSERT_EQ(again.Open(HKEY_CURRENT_USER, "software\\zemkocom\\keys"), RegStatus::Success);
  std::string text;
  uint32_t number = 0;
  EXPECT_EQ(again.QueryStringValue("Key: alice", text), RegStatus::Success);
  EXPECT_EQ(text, "/home/alice/keys/secret.key");
  EXPECT_EQ(again.QueryDWORDValue("count", number), RegStatus::Success);
  EXPECT_EQ(number, 5u);
  EXPECT_EQ(again.QueryDWORDValue("Key: alice", number), RegStatus::WrongType);
  EXPECT_EQ(again.QueryStringValue("missing", text), RegStatus::NotFound);
  EXPECT_EQ(again.DeleteValue("count"), RegStatus::Success);
  EXPECT_EQ(again.QueryDWORDValue("count", number), RegStatus::NotFound);
}

TEST_F(RegKeyTest, CreatedKeyStandsInTheFileAndBesideTheProfile) {
  ASSERT_TRUE(WriteProfileInt("Trovax", "country", 2).ok);
  CRegKey key;
  ASSERT_EQ(key.Create(HKEY_CURRENT_USER, "Software\\ZemkoCom\\Keys"), RegStatus::Success);
  std::string text = ReadFileBytes(path());
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\ZemkoCom\\Keys]"), std::string::npos);
  EXPECT_EQ(GetProfileInt("Trovax", "country", 0), 2);
}

TEST_F(RegKeyTest, FailuresAreReported) {
  CRegKey key;
  EXPECT_EQ(key.Open(HKEY_CURRENT_USER, "Software\\Nowhere"), RegStatus::NotFound);
  EXPECT_EQ(key.SetStringValue("a", "b"), RegStatus::InvalidHandle);
  EXPECT_EQ(key.Create(HKEY_CURRENT_USER, "Software\\\\Double"), RegStatus::InvalidParameter);
  EXPECT_EQ(key.Create(HKEY_CURRENT_USER, ""), RegStatus::InvalidParameter);
  ASSERT_EQ(key.Create(HKEY_CURRENT_USER, "Software\\ZemkoCom\\Keys"), RegStatus::Success);
  EXPECT_EQ(key.SetStringValue("bad\nname", "x"), RegStatus::InvalidParameter);
  {
    WriteFailureSeam seam(5);
    EXPECT_EQ(key.SetStringValue("Key: bob", "/keys/secret.key"), RegStatus::CannotWrite);
    EXPECT_FALSE(key.LastError().empty());
  }
  std::string text;
  EXPECT_EQ(key.QueryStringValue("Key: bob", text), RegStatus::NotFound);
}

// Only a registry file that is not there reads as empty; one that is there but cannot be
// read is an error, and never written over.
TEST_F(RegKeyTest, AFileThatCannotBeReadIsNoEmptyRegistry) {
  CRegKey key;
  ASSERT_EQ(key.Create(HKEY_CURRENT_USER, "Software\\ZemkoCom\\Keys"), RegStatus::Success);
  ASSERT_EQ(key.SetStringValue("Key: alice", "/keys/secret.key"), RegStatus::Success);
  const std::string saved = ReadFileBytes(path());
  struct Case {
    const char* name;
    FileFailurePlan seam;
  } cases[] = {
      {"open fails", {.failAtStep = 1, .pathSuffix = "registry.reg"}},
      {"read fails", {.failAtStep = 2, .pathSuffix = "registry.reg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    {
      FileFailureSeam seam(c.seam);
      EXPECT_EQ(key.QueryStringValue("Key: alice", text), RegStatus::BadStore);
    }
    {
      FileFailureSeam seam(c.seam);
      EXPECT_EQ(key.SetStringValue("Key: bob", "/other/secret.key"), RegStatus::CannotWrite);
      EXPECT_NE(key.LastError().find("Input/output error"), std::string::npos) << key.LastError();
    }
    EXPECT_EQ(ReadFileBytes(path()), saved);
  }
  // A link that leads nowhere but round in a circle: no file, but no absent one either.
  std::filesystem::remove(path());
  std::filesystem::create_symlink("registry.reg", path());
  std::string text;
  EXPECT_EQ(key.QueryStringValue("Key: alice", text), RegStatus::BadStore);
  EXPECT_TRUE(std::filesystem::is_symlink(path()));
}

}  // namespace
