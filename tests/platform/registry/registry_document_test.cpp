#include <gtest/gtest.h>

#include "platform/registry/registry_document.h"
#include "tests/support/temp_dir.h"

namespace {

const char kProfile[] = "HKEY_CURRENT_USER\\Software\\Varnholt\\trovax\\Trovax";
const char kKeys[] = "HKEY_CURRENT_USER\\Software\\ZemkoCom\\Keys";

TEST(RegistryDocument, ReadsAFileWrittenByHand) {
  RegistryDocument doc;
  RegParseResult parsed = RegistryDocument::Parse(ReadFileBytes(TROVAX_TEST_DATA "/hand_written.reg"), doc);
  ASSERT_TRUE(parsed.ok) << parsed.line << ": " << parsed.error;
  const RegValue* folder = doc.FindValue(kProfile, "TrovaxFolder");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->text, "/home/anna/keys \"main\"");
  EXPECT_EQ(doc.FindValue(kProfile, "COUNTRY")->dword, 2u);  // names ignore case
  EXPECT_EQ(doc.FindValue(kProfile, "HardArchor")->dword, 0xFFFFFFFFu);
  EXPECT_EQ(doc.FindValue(kProfile, "engine")->type, RegType::String);
  EXPECT_EQ(doc.FindValue("hkey_current_user\\software\\zemkocom\\keys", "")->text, "default value");
  EXPECT_EQ(doc.FindValue(kKeys, "Key: alice")->text, "C:\\keys\\alice\\secret.key");
  EXPECT_EQ(doc.FindValue(kKeys, "Note")->text, "K\xD0\xB1\n2");
  EXPECT_EQ(doc.FindValue(kKeys, "Path")->type, RegType::Other);
}

TEST(RegistryDocument, WritesWhatItReadsBack) {
  RegistryDocument doc;
  doc.SetString(kProfile, "TrovaxFolder", "C:\\keys \"quoted\" Ключи");
  doc.SetString(kProfile, "multi", "line one\r\nline two");
  doc.SetDword(kProfile, "HardArchor", 0xFFFFFFFF);
  doc.SetDword(kProfile, "country", 10);
  doc.SetString(kKeys, "", "default");
  doc.CreateKey("HKEY_CURRENT_USER\\Software\\Empty");
  std::string text = doc.Serialize();
  EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n\n", 0), 0u);
  EXPECT_NE(text.find("\"TrovaxFolder\"=\"C:\\\\keys \\\"quoted\\\" Ключи\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"country\"=dword:0000000a"), std::string::npos);
  EXPECT_NE(text.find("\"multi\"=hex(1):"), std::string::npos);
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Empty]"), std::string::npos);

  RegistryDocument back;
  ASSERT_TRUE(RegistryDocument::Parse(text, back).ok);
  EXPECT_EQ(back.FindValue(kProfile, "TrovaxFolder")->text, "C:\\keys \"quoted\" Ключи");
  EXPECT_EQ(back.FindValue(kProfile, "multi")->text, "line one\r\nline two");
  EXPECT_EQ(back.FindValue(kProfile, "HardArchor")->dword, 0xFFFFFFFFu);
  EXPECT_EQ(back.FindValue(kKeys, "")->text, "default");
  EXPECT_TRUE(back.HasKey("HKEY_CURRENT_USER\\Software\\Empty"));
  EXPECT_EQ(back.Serialize(), text);
}

TEST(RegistryDocument, KeepsValuesOfOtherTypesUnchanged) {
  RegistryDocument doc;
  ASSERT_TRUE(RegistryDocument::Parse(ReadFileBytes(TROVAX_TEST_DATA "/hand_written.reg"), doc).ok);
  RegistryDocument again;
  ASSERT_TRUE(RegistryDocument::Parse(doc.Serialize(), again).ok);
  EXPECT_EQ(again.FindValue(kKeys, "Path")->raw, doc.FindValue(kKeys, "Path")->raw);
  EXPECT_NE(doc.Serialize().find("\"Path\"=hex(2):25,00,54,00,45,00,00,00"), std::string::npos);
}

TEST(RegistryDocument, ReadsUtf16ExportsOfTheRegistryEditor) {
  std::string utf8 = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n\"n\"=\"Жж\"\r\n";
  std::string utf16 = "\xFF\xFE";
  for (char16_t u : std::u16string(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n\"n\"=\"Жж\"\r\n")) {
    utf16 += char(u & 0xFF);
    utf16 += char(u >> 8);
  }
  for (const std::string& text : {utf8, "\xEF\xBB\xBF" + utf8, utf16}) {
    RegistryDocument doc;
    ASSERT_TRUE(RegistryDocument::Parse(text, doc).ok);
    ASSERT_NE(doc.FindValue("HKEY_CURRENT_USER\\Software\\A", "n"), nullptr);
    EXPECT_EQ(doc.FindValue("HKEY_CURRENT_USER\\Software\\A", "n")->text, "Жж");
  }
}

TEST(RegistryDocument, RefusesWhatTheFormatDoesNotAllow) {
  const std::string header = "Windows Registry Editor Version 5.00\n";
  struct Case {
    std::string text;
    size_t line;
  } const cases[] = {
      {"[HKEY_CURRENT_USER\\A]\n", 1},
      {header + "\"a\"=\"b\"\n", 2},
      {header + "[HKEY_CURRENT_USER\\A\n", 2},
      {header + "[Software\\A]\n", 2},
      {header + "[-HKEY_CURRENT_USER\\A]\n", 2},
      {header + "[HKEY_CURRENT_USER\\A]\n\"a\"=\"unclosed\n", 3},
      {header + "[HKEY_CURRENT_USER\\A]\n\"a\"=dword:123456789\n", 3},
      {header + "[HKEY_CURRENT_USER\\A]\n\"a\"=dword:xyz\n", 3},
      {header + "[HKEY_CURRENT_USER\\A]\n\"a\"=-\n", 3},
      {header + "[HKEY_CURRENT_USER\\A]\n\"a\"=hex(1):4\n", 3},
      {header + "[HKEY_CURRENT_USER\\A]\nplain text\n", 3},
      {header + "[HKEY_CURRENT_USER\\A]\n\"a\"\n", 3},
      // Text that is not UTF-8 (a hand edit in windows-1251) is reported at its line.
      {header + "[HKEY_CURRENT_USER\\A]\n\"a\"=\"ok\"\n\"b\"=\"\t\xE9\"\n", 4},
  };
  for (const Case& c : cases) {
    RegistryDocument doc;
    RegParseResult parsed = RegistryDocument::Parse(c.text, doc);
    EXPECT_FALSE(parsed.ok) << c.text;
    EXPECT_EQ(parsed.line, c.line) << c.text;
    EXPECT_FALSE(parsed.error.empty());
  }
  RegistryDocument empty;
  EXPECT_TRUE(RegistryDocument::Parse("", empty).ok);
}

}  // namespace
