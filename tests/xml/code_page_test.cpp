#include "xml/code_page.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/xml/iconv_oracle.h"
#include "xml/code_page_tables.h"

namespace {

std::string Convert(XmlConverter convert, const std::string& source, int destinationLength) {
  std::string out(static_cast<size_t>(destinationLength) + 1, '\0');
  convert(out.data(), destinationLength, reinterpret_cast<const unsigned char*>(source.data()),
          static_cast<int>(source.size()));
  return std::string(out.c_str());
}

// The bytes as the tree builder sizes them.
std::string Converted(int from, int to, const std::string& source) {
  auto* s = reinterpret_cast<const unsigned char*>(source.data());
  return Convert(SelectConverter(from, to), source, ConvertedLength(from, to, s, static_cast<int>(source.size())));
}

unsigned UnicodeOf(const char* page, unsigned char byte) {
  auto utf32 = Iconv(page, "UTF-32LE", std::string(1, static_cast<char>(byte)));
  if (!utf32) return 0;
  auto* p = reinterpret_cast<const unsigned char*>(utf32->data());
  return p[0] | (p[1] << 8) | (p[2] << 16);
}

bool IsSharedLetter(unsigned u) { return (u >= 0x410 && u <= 0x44F) || u == 0x401 || u == 0x451; }

TEST(CodePageTables, UnicodeOfEveryHighByteMatchesIconv) {
  for (int b = 0x80; b < 0x100; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(kCp1251Unicode[b - 0x80], UnicodeOf("CP1251", static_cast<unsigned char>(b)));
    EXPECT_EQ(kKoi8rUnicode[b - 0x80], UnicodeOf("KOI8-R", static_cast<unsigned char>(b)));
  }
}

TEST(CodePageTables, AllBytesThroughTheSingleByteTablesMatchIconv) {
  int letters = 0;
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    std::string byte(1, static_cast<char>(b));
    unsigned u = UnicodeOf("CP1251", static_cast<unsigned char>(b));
    std::string expected = IsSharedLetter(u) ? *Iconv("CP1251", "KOI8-R", byte) : byte;
    letters += IsSharedLetter(u);
    EXPECT_EQ(Convert(Cp1251ToKoi8r, byte, 1), expected.c_str());
    EXPECT_EQ(kCp1251ToKoi8r[b], static_cast<unsigned char>(expected[0]));

    u = UnicodeOf("KOI8-R", static_cast<unsigned char>(b));
    expected = IsSharedLetter(u) ? *Iconv("KOI8-R", "CP1251", byte) : byte;
    EXPECT_EQ(kKoi8rToCp1251[b], static_cast<unsigned char>(expected[0]));

    // windows-1251 to UTF-8 with room for any character; 0x98 has none and gives "?".
    auto utf8 = Iconv("CP1251", "UTF-8", byte);
    if (b == 0) continue;
    EXPECT_EQ(Convert(Cp1251ToUtf8, byte, 3), utf8 ? *utf8 : "?");
  }
  EXPECT_EQ(letters, 66);
}

TEST(CodePageTables, EveryCodePointToU07FFThroughTheUtf8Converters) {
  for (unsigned u = 1; u <= 0x7FF; ++u) {
    SCOPED_TRACE(u);
    std::string utf8 = Utf8Of(u);
    std::string to1251 = "?", toKoi8 = "?";
    if (u == '\t' || u == '\n' || u == '\r' || (u >= 0x20 && u < 0x80)) {
      to1251 = toKoi8 = utf8;
    } else if (u >= 0x400 && u <= 0x47F) {
      if (auto b = Iconv("UTF-8", "CP1251", utf8)) to1251 = *b;
      if (IsSharedLetter(u)) toKoi8 = *Iconv("UTF-8", "KOI8-R", utf8);
    }
    EXPECT_EQ(Convert(Utf8ToCp1251, utf8, 1), to1251);
    EXPECT_EQ(Convert(Utf8ToKoi8r, utf8, 1), toKoi8);
    // And back: what windows-1251 has comes back as the same UTF-8.
    if (to1251 != "?" && u >= 0x80) EXPECT_EQ(Convert(Cp1251ToUtf8, to1251, 2), utf8);
  }
}

TEST(CodePage, EncodingFromName) {
  struct {
    const char* name;
    XmlEncoding encoding;
  } cases[] = {{"Windows-1251", kXmlEncodingCp1251}, {"cp1251", kXmlEncodingCp1251}, {"x-1251-y", kXmlEncodingCp1251},
               {"WINDOWS-1251", kXmlEncodingCp1251}, {"KOI8-R", kXmlEncodingKoi8r}, {"koi8-r", kXmlEncodingKoi8r},
               {"UTF-8", kXmlEncodingUtf8},          {"utf-8", kXmlEncodingUtf8},   {"utf8", kXmlEncodingUnknown},
               {"iso-8859-5", kXmlEncodingUnknown},  {"", kXmlEncodingUnknown},     {nullptr, kXmlEncodingUnknown}};
  for (const auto& c : cases) EXPECT_EQ(EncodingFromName(c.name), c.encoding) << (c.name ? c.name : "null");
}

TEST(CodePage, SelectConverter) {
  struct {
    int from, to;
    XmlConverter converter;
  } cases[] = {{1, 1, CopyText},          {2, 2, CopyText},          {3, 3, CopyText},        {0, 0, CopyText},
               {1, 2, Cp1251ToKoi8r},     {1, 3, Cp1251ToUtf8},      {1, 0, FillQuestionMarks},
               {2, 1, Koi8rToCp1251},     {2, 0, FillQuestionMarks}, {2, 3, FillQuestionMarks},
               {3, 1, Utf8ToCp1251},      {3, 2, Utf8ToKoi8r},       {3, 0, FillQuestionMarks},
               {0, 1, CopyText},          {0, 2, CopyText},          {0, 3, CopyText}};
  for (const auto& c : cases) EXPECT_EQ(SelectConverter(c.from, c.to), c.converter) << c.from << "->" << c.to;
}

TEST(CodePage, Utf8CharCount) {
  struct {
    std::string text;
    int count;
  } cases[] = {{"", 0},
               {"abc", 3},
               {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", 6},
               {"\xEF\xBB\xBF" "ab", 2},
               {"\xE2\x84\x96" "1", 2},
               {"\xF0\x9F\x98\x80", 1},
               {"a\x80", 0},
               {"a\x01", 0},
               {"\t\r\n", 3},
               {"\xD0", 0},
               {"a\xE2\x84", 0},
               {"\xF5\x80\x80\x80", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8CharCount(reinterpret_cast<const unsigned char*>(c.text.data()), static_cast<int>(c.text.size())),
              c.count)
        << c.text;
  }
}

TEST(CodePage, ConversionsTheTreeBuilderMakes) {
  const std::string yolkaUtf8 = "\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0";  // Ёлка
  const std::string yolka1251 = *Iconv("UTF-8", "CP1251", yolkaUtf8);
  const std::string yolkaKoi8 = *Iconv("UTF-8", "KOI8-R", yolkaUtf8);
  const std::string privet = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // Привет
  struct {
    int from, to;
    std::string source, expected;
  } cases[] = {
      {1, 2, yolka1251 + "\xA0", yolkaKoi8 + "\xA0"},
      {2, 1, yolkaKoi8, yolka1251},
      {3, 1, privet, *Iconv("UTF-8", "CP1251", privet)},
      {3, 1, "\xE2\x84\x96" "5", "\xB9" "5"},               // №5
      {3, 1, "\xE2\x82\xAC", "?"},                          // €
      {3, 1, "\xD0\x80", "?"},                              // Ѐ
      {3, 1, "\xD2\x90\xD2\x91", "??"},                     // Ґґ
      {3, 2, "\xD1\x97", "?"},                              // ї
      {3, 2, "\xD1\x91", "\xA3"},                           // ё
      {3, 2, "\xE2\x84\x96", "?"},                          // № has no KOI8-R byte
      {3, 1, "\xEF\xBB\xBF" + privet, *Iconv("UTF-8", "CP1251", privet)},
      {3, 1, "a\x80z", ""},                                 // invalid: no text at all
      {2, 3, yolkaKoi8, std::string(8, '?')},
      {1, 3, *Iconv("UTF-8", "CP1251", privet), privet},
      {1, 3, std::string(10, '\xB9'), std::string(20, '?')},  // ten № do not fit in twice the bytes
      {1, 3, "a\x98z", "a?z"},
      {3, 0, privet, "??????"},
      {0, 3, privet, privet},
  };
  for (const auto& c : cases) EXPECT_EQ(Converted(c.from, c.to, c.source), c.expected) << c.from << "->" << c.to;
}

TEST(CodePage, ConvertersNeverWritePastTheDestination) {
  const std::string text = "\xD0\x9F\xD1\x80\xE2\x84\x96 abc";
  for (XmlConverter convert : {CopyText, FillQuestionMarks, Cp1251ToKoi8r, Koi8rToCp1251, Cp1251ToUtf8, Utf8ToCp1251,
                               Utf8ToKoi8r}) {
    for (int n = 0; n < 12; ++n) {
      std::string out(static_cast<size_t>(n) + 8, '#');
      convert(out.data(), n, reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
      EXPECT_EQ(out.substr(static_cast<size_t>(n)), std::string(8, '#')) << n;
    }
  }
}

}  // namespace
