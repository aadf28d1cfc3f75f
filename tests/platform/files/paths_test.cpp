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

// Names are one name where the Windows file system the key folders are made on takes
// them for one: each letter as its capital, in the scripts users type names in.
TEST(Paths, NamesAreOneNameInAnyLetterCaseAsTheKeyFoldersFileSystemFindsThem) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } const cases[] = {
      {"SECRET.KEY", "secret.key", true},
      {"secret.key", "secret.keys", false},
      {"secret.key", "secret_key", false},
      {"", "", true},
      {"a", "", false},
      // Latin-1: à-þ less 0x20 (not ÷, which is no letter), and ÿ's capital out of its block.
      {"àéîõøþ", "ÀÉÎÕØÞ", true},
      {"÷", "×", false},
      {"ÿ", "Ÿ", true},
      {"ß", "SS", false},
      {"ß", "ẞ", false},
      // Latin Extended-A: the pairs open with the capital on an even code point, and on
      // an odd one from Ĺ to ň and from Ź to ž.
      {"āčęğįĳķ", "ĀČĘĞĮĲĶ", true},
      {"ĺľłńň", "ĹĽŁŃŇ", true},
      {"ŋőśšūŷ", "ŊŐŚŠŪŶ", true},
      {"źżž", "ŹŻŽ", true},
      {"Ā", "ā", true},
      // ı, ĸ, ŉ and ſ have no capital of their own here.
      {"ı", "İ", false},
      {"ı", "I", false},
      {"i", "İ", false},
      {"ĸ", "Ĺ", false},
      {"ŉ", "ň", false},
      {"ſ", "S", false},
      {"ſ", "ž", false},
      // Greek, final sigma with the others; the accented small letters out of their block.
      {"αβγδεζηθικλμνξοπρστυφχψω", "ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩ", true},
      {"ς", "Σ", true},
      {"ς", "σ", true},
      {"ϊϋ", "ΪΫ", true},
      {"άέήίόύώ", "ΆΈΉΊΌΎΏ", true},
      // Cyrillic.
      {"Иванов_261213", "ИВАНОВ_261213", true},
      {"абвгдежзийклмнопрстуфхцчшщъыьэюя", "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ", true},
      {"ё", "Ё", true},
      {"ѓ", "Ѓ", true},
      {"ѐђєѕіїјљњћќѝўџ", "ЀЂЄЅІЇЈЉЊЋЌЍЎЏ", true},
      {"ѡѣѳҁ", "ѠѢѲҀ", true},
      {"ҋґғҗҡңҳҷҿ", "ҊҐҒҖҠҢҲҶҾ", true},
      {"ӂӄӈӎ", "ӁӃӇӍ", true},
      {"ӏ", "Ӏ", true},
      {"ӑәӧӹԁԯ", "ӐӘӦӸԀԮ", true},
      {"ӏ", "ӎ", false},
      // Letters that look alike are still other letters.
      {"а", "a", false},  // Cyrillic, Latin
      {"А", "a", false},
      {"о", "ο", false},  // Cyrillic, Greek
      {"е", "ё", false},
      // Bytes that are no UTF-8 stand as they are: equal only to themselves, never to a
      // letter or to a character they would start.
      {"key\xff", "key\xff", true},
      {"key\xff", "KEY\xff", true},
      {"\xc3", "\xc3", true},
      {"\xe0", "\xc0", false},
      {"\xe0", "à", false},  // à is U+00E0
      {"\xe0", "À", false},
      {"\xc3\xa0", "\xc3\x80", true},  // à and À
      {"\xc3", "\xc3\xa0", false},
      {"\xc0\x81", "A", false},  // an overlong form of A
      {"\xc0\x81", "\xc0\x81", true},
      {"\xed\xa0\x80", "\xed\xa0\x80", true},  // a surrogate
      {"\xe0\xa0", "\xe0\xa0", true},  // a character cut short
      {"\xe0\xa0", "\xe0\xa0\x80", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameNameIgnoringCase(c.a, c.b), c.same) << c.a << " | " << c.b;
    EXPECT_EQ(SameNameIgnoringCase(c.b, c.a), c.same) << c.b << " | " << c.a;
  }
}

TEST(Paths, NamesAreWrittenAsTheKeyFoldersSpellThem) {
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
