#include <gtest/gtest.h>

#include "platform/files/files.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(Paths, JoinPutsOneSlashBetween) {
  struct Case {
    const char* folder;
    const char* name;
    const char* joined;
  } const cases[] = {
      {"/keys", "secret.key", "/keys/secret.key"},
      {"/keys/", "secret.key", "/keys/secret.key"},
      {"/keys", "/secret.key", "/keys/secret.key"},
      {"", "secret.key", "secret.key"},
      {"/", "etc", "/etc"},
      {"rel/dir", "a/b", "rel/dir/a/b"},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinPath(c.folder, c.name), c.joined) << c.folder << " " << c.name;
}

TEST(Paths, NamesAreComparedAndWrittenAsTheKeyFoldersSpellThem) {
  EXPECT_TRUE(SameNameIgnoringCase("SECRET.KEY", "secret.key"));
  EXPECT_FALSE(SameNameIgnoringCase("secret.key", "secret.keys"));
  EXPECT_FALSE(SameNameIgnoringCase("secret.key", "secret_key"));
  EXPECT_EQ(WrittenFileName("PUBLIC.IKS"), "Public.iks");
  EXPECT_EQ(WrittenFileName("random.bin"), "random.bin");
}

TEST(Paths, ExistenceAndKind) {
  TempDir dir;
  WriteFileBytes(dir.file("f"), "");
  EXPECT_TRUE(PathExists(dir.file("f")));
  EXPECT_TRUE(IsRegularFile(dir.file("f")));
  EXPECT_FALSE(IsDirectory(dir.file("f")));
  EXPECT_TRUE(IsDirectory(dir.str()));
  EXPECT_FALSE(IsRegularFile(dir.str()));  // a folder is not a file
  EXPECT_FALSE(PathExists(dir.file("missing")));
  EXPECT_FALSE(PathExists(""));
}

}  // namespace
