/*
 * Checks the run and key-device helpers with case tables: each case goes to one helper, and its
 * result is compared with the expected value. The Rador test writes every case into the same
 * TempDir file before reading it, so its cases overwrite one another in order.
 */
#include "app/helpers/run_helpers.h"

#include <gtest/gtest.h>

#include "app/helpers/key_devices.h"
#include "platform/resources/string_table.h"
#include "tests/support/temp_dir.h"

namespace {

// Row i is country i. With the first argument false the slot picks the column; with it true,
// column 4 answers for any valid slot. So country 3, slot 2 gives 16 or 7.
TEST(RunHelpers, BuiltInKeyTableWhole) {
  // Per country index: the ids of slots 0..3, then the Rador card's.
  const int table[5][5] = {
      {2, 10, 16, 0, 7},
      {11, 0, 0, 0, 0},
      {4, 0, 0, 0, 0},
      {2, 10, 16, 17, 7},
      {11, 0, 0, 18, 0},
  };
  // Both loops reach one past each end, so out-of-range countries and slots, slot 4 included, must
  // give 0.
  for (int country = -1; country <= 5; ++country) {
    for (int slot = -1; slot <= 4; ++slot) {
      SCOPED_TRACE(testing::Message() << "country " << country << " slot " << slot);
      const bool known = country >= 0 && country < 5 && slot >= 0 && slot < 4;
      EXPECT_EQ(BuiltInKeyId(false, country, slot), known ? table[country][slot] : 0);
      EXPECT_EQ(BuiltInKeyId(true, country, slot), known ? table[country][4] : 0);
    }
  }
}

// True needs at least 40 bytes with 'A' at index 10. Thirty-nine bytes fail whatever they hold,
// and a missing file or a folder gives false.
TEST(RunHelpers, RadorKeyFilesHaveAnAAtByte10OfTheirFirst40) {
  TempDir dir;
  const std::string rador = "0000037301A1000002370000016700000000\r\nXY";  // 40 bytes
  const std::string ns = "0000037301NS000002370000016700000000\r\nXY";
  ASSERT_EQ(rador.size(), 40u);
  struct Case {
    std::string bytes;
    bool rador;
  } cases[] = {
      {rador, true},
      {rador + "more of the document", true},
      {rador.substr(0, 39), false},  // too short, whatever it holds
      {ns, false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    WriteFileBytes(dir.file("pubkeys.key"), c.bytes);
    EXPECT_EQ(IsRadorKeyFile(dir.file("pubkeys.key")), c.rador);
  }
  EXPECT_FALSE(IsRadorKeyFile(dir.file("missing.key")));
  EXPECT_FALSE(IsRadorKeyFile(dir.str()));
}

TEST(RunHelpers, ApiPrefixIsTheLeadingLettersExactly) {
  ForcedUiLanguage english(UiLanguage::English);
  struct Case {
    const char* userId;
    bool prefixed;
  } cases[] = {
      {"api1001", true}, {"KAPI17", true}, {"Api", true},  {"kapi", true},
      {"apix1", false},  {"1api", false},  {"", false},    {"ap1", false},
      {"capi1", false},  {"api_1", true},  {"Жapi", false},
  };
  // A prefix is "api" or "kapi" in any case, at the start and not followed by a letter, so "apix1"
  // fails while "api_1" passes.
  for (const Case& c : cases) EXPECT_EQ(HasApiPrefix(c.userId), c.prefixed) << c.userId;
}

TEST(RunHelpers, FileBaseNameDropsFolderAndExtension) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"/home/u/keys/alice.dat", "alice"},
      {"alice.dat", "alice"},
      {"C:\\keys\\alice.dat", "alice"},
      {"a.b.dat", "a.b"},
      {"/alice.dat", "alice"},       // a separator at the very start is one too
      {"keys.d/alice", "alice"},     // a dot in the folder is no extension
      {"keys/", ""},
      {"C:alice.dat", "alice"},
      {"", ""},
      {"Алиса.dat", "Алиса"},
  };
  // The name runs after the last '/', '\\' or ':' up to its last dot, so "a.b.dat" keeps "a.b" and
  // "keys/" gives an empty name.
  for (const Case& c : cases) EXPECT_EQ(FileBaseName(c.path), c.name) << c.path;
}

TEST(RunHelpers, TextConversionsAreIdentities) {
  for (const char* text : {"", "plain", "Пароль", "\xff not utf-8"}) {
    // Both conversions hand the bytes back unchanged, invalid UTF-8 included.
    EXPECT_EQ(AnsiToUtf8(text), text);
    EXPECT_EQ(Utf8ToAnsi(text), text);
  }
}

TEST(RunHelpers, MakeCertCarriesTheSubjectInOrder) {
  CertInfo info;
  info.serial = 42;
  info.notBefore = 1700000000;
  info.notAfter = 1800000000;
  for (int i = 0; i < 12; ++i) {
    info.first[i] = "unused " + std::to_string(i);
    info.subject[i] = "Поле " + std::to_string(i);
  }
  info.subject[0] = "RU";
  info.subject[4] = "Иванов Иван";
  // MakeCert copies the serial, the times and the 12 subject fields in order, leaving each `first`
  // field empty.
  const Keylib::cert record = MakeCert(info);
  EXPECT_EQ(record.serial, 42);
  EXPECT_EQ(record.notBefore, 1700000000);
  EXPECT_EQ(record.notAfter, 1800000000);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(record.subject[i], info.subject[i]);
    EXPECT_EQ(record.first[i], "");
  }
  EXPECT_EQ(record.subject[4], "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd\xd0\xbe\xd0\xb2 "
                               "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd");  // UTF-8
}

TEST(KeyDevices, LabelsAreIndexAndTrimmedName) {
  struct Case {
    KeyDevice device;
    const char* label;
  } cases[] = {
      {{0, 5, "Model\\alice "}, "[0] Model\\alice"},
      {{3, 2, "  eToken\\Key\t\n"}, "[3] eToken\\Key"},
      {{1, 6, ""}, "[1] "},
      {{}, ""},  // never listed
      {{-1, 5, "Model\\x"}, ""},
      {{0, -1, "Model\\x"}, ""},
  };
  // A label is "[index] " plus the whitespace-trimmed name. A negative first or second field, or a
  // default device, gives an empty label.
  for (const Case& c : cases) EXPECT_EQ(DeviceLabel(c.device), c.label) << c.device.name;
}

TEST(KeyDevices, TypeCodeOfAnEngine) {
  const std::pair<int, int> cases[] = {{2, 0}, {5, 1}, {6, 2}, {0, 0}, {3, 0}, {-1, 0}};
  // Only engines 5 and 6 map to codes 1 and 2; every other value gives 0.
  for (auto [engine, code] : cases) EXPECT_EQ(DeviceTypeCode(engine), code) << engine;
}

TEST(KeyDevices, WideTextBecomesTheProgramsText) {
  std::string out = "untouched";
  // The result counts UTF-8 bytes plus the terminator, 9 for four two-byte letters. Empty input
  // gives 0 and a lone surrogate gives -1, both leaving `out` untouched.
  EXPECT_EQ(WideToCString(u"", &out), 0);
  EXPECT_EQ(out, "untouched");
  EXPECT_EQ(WideToCString(u"Ключ", &out), 9);  // 8 bytes and the terminator
  EXPECT_EQ(out, "Ключ");
  const char16_t lone[] = {u'a', char16_t(0xD800), 0};
  out = "untouched";
  EXPECT_EQ(WideToCString(lone, &out), -1);
  EXPECT_EQ(out, "untouched");
}

}  // namespace
