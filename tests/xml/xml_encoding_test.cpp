// One Cyrillic document in UTF-8, windows-1251 and KOI8-R (made with iconv), under each
// form of declaration, loaded into each target encoding.
#include <gtest/gtest.h>

#include <string>

#include "tests/xml/iconv_oracle.h"
#include "tests/xml/xml_test_util.h"
#include "xml/code_page.h"

namespace {

const std::string kTitle = "\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0 & \xD0\xB5\xD0\xBB\xD1\x8C";  // Ёлка & ель
const std::string kText = "\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C \xD0\xB5\xD1\x89\xD1\x91 "
                          "\xD0\xAD\xD0\xA2\xD0\x98\xD0\xA5 \xD0\xB1\xD1\x83\xD0\xBB\xD0\xBE\xD0\xBA";

std::string Document(const std::string& declaration, const std::string& title, const std::string& text) {
  std::string escaped;
  for (char c : title) escaped += c == '&' ? std::string("&amp;") : std::string(1, c);
  return declaration + "<doc title=\"" + escaped + "\"><item>" + text + "</item></doc>";
}

struct Form {
  const char* bytes;        // the encoding the document's bytes are in (iconv name)
  std::string declaration;
  int effective;            // what the parser reads them as
};

const Form kForms[] = {
    {"UTF-8", "", kXmlEncodingUtf8},
    {"UTF-8", "<?xml version=\"1.0\" encoding=\"utf-8\"?>", kXmlEncodingUtf8},
    {"UTF-8", "<?xml version=\"1.0\" encoding='windows-1251'?>", kXmlEncodingUtf8},  // single quotes: not read
    {"UTF-8", "<?xml version=\"1.0\" encoding='koi8-r'?>", kXmlEncodingUtf8},
    {"CP1251", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>", kXmlEncodingCp1251},
    {"CP1251", "<?xml version=\"1.0\" encoding \t= \"Windows-1251\" ?>", kXmlEncodingCp1251},
    {"CP1251", "<?xml version=\"1.0\" encoding=\"cp1251\"?>", kXmlEncodingCp1251},
    {"KOI8-R", "<?xml version=\"1.0\" encoding=\"KOI8-R\"?>", kXmlEncodingKoi8r},
    {"ISO-8859-5", "<?xml version=\"1.0\" encoding=\"iso-8859-5\"?>", kXmlEncodingUnknown},
};

struct Target {
  const char* name;
  const char* iconvName;  // null: an encoding the library does not know
  int encoding;
};

const Target kTargets[] = {{"utf-8", "UTF-8", kXmlEncodingUtf8},
                           {"windows-1251", "CP1251", kXmlEncodingCp1251},
                           {"koi8-r", "KOI8-R", kXmlEncodingKoi8r},
                           {"latin-1", nullptr, kXmlEncodingUnknown}};

size_t Characters(const std::string& utf8) { return static_cast<size_t>(Utf8CharCount(
    reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()))); }

std::string Expected(const Form& form, const Target& target, const std::string& utf8) {
  std::string bytes = *Iconv("UTF-8", form.bytes, utf8);
  if (form.effective == target.encoding || form.effective == kXmlEncodingUnknown) return bytes;
  if (!target.iconvName) return std::string(Characters(utf8), '?');
  if (form.effective == kXmlEncodingKoi8r && target.encoding == kXmlEncodingUtf8)
    return std::string(2 * bytes.size(), '?');  // no KOI8-R to UTF-8 converter
  return *Iconv("UTF-8", target.iconvName, utf8);
}

TEST(XmlEncodingMatrix, EachDocumentFormIntoEachTarget) {
  for (const Form& form : kForms) {
    std::string doc = form.declaration + Document("", *Iconv("UTF-8", form.bytes, kTitle), *Iconv("UTF-8", form.bytes, kText));
    for (const Target& target : kTargets) {
      SCOPED_TRACE(std::string(form.bytes) + " " + form.declaration + " -> " + target.name);
      CXmlNode root;
      ASSERT_EQ(ParseText(doc, &root, target.name), 0);
      EXPECT_EQ(root.Find("doc/@title").GetValue(), Expected(form, target, kTitle));
      EXPECT_EQ(root.Find("doc/item").GetValue(), Expected(form, target, kText));
      EXPECT_STREQ(root.Find("doc").GetName(), "doc");  // names are not converted
    }
  }
}

TEST(XmlEncodingMatrix, TextBeforeTheDeclarationKeepsItsConversion) {
  // The encoding changes where the declaration stands; what came before stays as read.
  std::string cp = *Iconv("UTF-8", "CP1251", kText);
  std::string doc = "<doc><a>" + kText + "</a><?xml version=\"1.0\" encoding=\"windows-1251\"?><b>" + cp + "</b></doc>";
  CXmlNode root;
  ASSERT_EQ(ParseText(doc, &root, "utf-8"), 0);
  EXPECT_EQ(root.Find("doc/a").GetValue(), kText);
  EXPECT_EQ(root.Find("doc/b").GetValue(), kText);
}

TEST(XmlEncodingMatrix, InvalidUtf8LeavesNoValue) {
  CXmlNode root;
  ASSERT_EQ(ParseText("<doc a=\"x\xC3\"><b>\xD0\x9F\xC3\x28</b><c>&#233;</c></doc>", &root, "windows-1251"), 0);
  EXPECT_EQ(root.Find("doc/@a").GetValueLength(), 0);
  EXPECT_STREQ(root.Find("doc/b").GetValue(), "\xCF?");
  EXPECT_EQ(root.Find("doc/c").GetValueLength(), 0);  // &#233; is the single byte 0xE9, not UTF-8
}

}  // namespace
