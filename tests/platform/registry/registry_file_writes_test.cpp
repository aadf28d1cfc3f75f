// How the registry file is replaced: through the one atomic writer, so a failure at any
// step keeps the old settings and a file kept as a symbolic link stays one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files/files.h"
#include "registry_fixture.h"

namespace {

namespace fs = std::filesystem;

class RegistryFileWrites : public RegistryTest {};

TEST_F(RegistryFileWrites, AFailureAtEveryStepKeepsTheOldSettings) {
  ASSERT_TRUE(WriteProfileString("Settings", "Folder", "/old"));
  const std::string before = ReadFileBytes(path());
  long long n = 1;
  for (; n < 100; ++n) {
    FileFailureSeam seam({.failAtStep = n, .pathSuffix = "registry.reg"});
    FileResult result = WriteProfileString("Settings", "Folder", "/new");
    if (!seam.Triggered()) {
      EXPECT_TRUE(result) << result.error;
      break;
    }
    EXPECT_FALSE(result) << "step " << n;
    EXPECT_FALSE(result.error.empty());
    const std::string now = ReadFileBytes(path());
    if (now != before) {
      // Only a folder sync that failed after the rename leaves the new settings.
      EXPECT_EQ(GetProfileString("Settings", "Folder", ""), "/new") << "step " << n;
      ASSERT_TRUE(WriteProfileString("Settings", "Folder", "/old"));
    }
  }
  ASSERT_LT(n, 100) << "the write never finished";
  EXPECT_GE(n, 8);  // reading the old file, then the writer's steps
  EXPECT_EQ(GetProfileString("Settings", "Folder", ""), "/new");
}

TEST_F(RegistryFileWrites, ARegistryFileThatIsASymbolicLinkStaysOne) {
  const std::string kept = dir_.file("dotfiles/registry.reg");
  fs::create_directories(dir_.file("dotfiles"));
  fs::create_directories(fs::path(path()).parent_path());
  ASSERT_TRUE(WriteProfileString("Settings", "Folder", "/first"));
  fs::rename(path(), kept);
  fs::create_symlink(kept, path());

  ASSERT_TRUE(WriteProfileString("Settings", "Folder", "/second"));
  EXPECT_TRUE(fs::is_symlink(path()));
  EXPECT_EQ(fs::read_symlink(path()), kept);
  EXPECT_EQ(GetProfileString("Settings", "Folder", ""), "/second");
  EXPECT_NE(ReadFileBytes(kept).find("/second"), std::string::npos);
}

}  // namespace
