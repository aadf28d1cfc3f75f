#include "xml/xml_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records what the tokenizer hands over as one line of text: runs of character data as
// C(...), tokens as S/E/AN/AV/PI/CM(...), a failure as !code.
struct Transcript {
  std::string text;
  std::string chars;

  void FlushChars() {
    if (!chars.empty()) text += "C(" + chars + ")";
    chars.clear();
  }
  static int OnChar(void* user, int byte, int) {
    static_cast<Transcript*>(user)->chars += static_cast<char>(byte);
    return 0;
  }
  static int OnText(void* user, const unsigned char* bytes, int count, int* taken) {
    static_cast<Transcript*>(user)->chars.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
    *taken = count;
    return 0;
  }
  static int OnEvent(void* user, int type, const char* token, int length) {
    auto* t = static_cast<Transcript*>(user);
    t->FlushChars();
    static const char* kNames[] = {"S", "E", "AN", "AV", "PI", "CM", "CP"};
    EXPECT_EQ(std::string(token).size(), static_cast<size_t>(length));
    t->text += std::string(kNames[type]) + "(" + std::string(token, static_cast<size_t>(length)) + ")";
    return 0;
  }
};

// Feeds the input in the given pieces and finishes; with `runs`, text comes in runs.
std::string Tokenize(const std::string& input, const std::vector<size_t>& cuts, bool runs = false) {
  Transcript t;
  XmlTokenizer* tok = XmlTokenizerCreate(&Transcript::OnChar, &Transcript::OnEvent, &t);
  if (runs) XmlTokenizerSetTextCallback(tok, &Transcript::OnText);
  size_t at = 0;
  int rc = 0;
  std::vector<size_t> ends = cuts;
  ends.push_back(input.size());
  for (size_t end : ends) {
    rc = XmlTokenizerFeed(tok, reinterpret_cast<const unsigned char*>(input.data()) + at, static_cast<int>(end - at));
    at = end;
    if (rc) break;
  }
  int finished = XmlTokenizerFinish(tok);
  t.FlushChars();
  if (rc) return t.text + "!" + std::to_string(rc);
  if (finished) return t.text + "!F" + std::to_string(finished);
  return t.text;
}

struct Case {
  std::string input;
  std::string transcript;
};

const Case kCases[] = {
    // tags and attributes
    {"<a x='1' y=\"2\">t</a>", "S(a)AN(x)AV(1)AN(y)AV(2)C(t)E(a)"},
    {"<a/>", "S(a)E()"},
    {"<a />", "S(a)E()"},
    {"<a x=\"1\"/>", "S(a)AN(x)AV(1)E()"},
    {"<a\tb = 'c' >", "S(a)AN(b)AV(c)"},
    {"<_:a.b-c1></_:a.b-c1 >", "S(_:a.b-c1)E(_:a.b-c1)"},
    {"<a x=\"\"/>", "S(a)AN(x)E()"},
    {"<a x='<>\"\xD0\x81'>", "S(a)AN(x)AV(<>\"\xD0\x81)"},
    {"<a x=\"&quot;&apos;&lt;&gt;&amp;\">", "S(a)AN(x)AV(\"'<>&)"},
    {"</a x=\"1\">", "E(a)!-2"},
    {"</a/>", "!-2"},
    {"<a x=\"1\"y=\"2\">", "S(a)AN(x)AV(1)!-2"},
    {"<a x>", "S(a)!-2"},
    {"<a x=1>", "S(a)AN(x)!-2"},
    {"<1a>", "!-2"},
    {"<\xC3\xA9/>", "!-2"},
    {"<a\xC3\xA9/>", "!-2"},
    {"< a>", "!-2"},
    // text and references
    {"&lt;&#65;&#x42;&#233;&#1025;&#8470;", "C(<AB\xE9\xD0\x81?)"},
    {"&#X41;", "!-2"},
    {"&#;", "!-2"},
    {"&#x;", "C( )"},
    {"&foo;", "!-2"},
    {"&amp x", "!-2"},
    {"&quotation;", "!-2"},
    {"&#9;&#xA;&#13;", "C(\t\n\r)"},
    {"&#0;", "!-1"},
    {"&#1;", "!-1"},
    {"&#x7F;", "!-1"},
    {"&#xD800;", "!-1"},
    {"&#xFFFE;", "!-1"},
    {"&#x110000;", "!-1"},
    {"&#0000065;", "C(A)"},
    {"&#00000065;", "!-2"},
    {"&#x00000041;", "!-2"},
    {"x\xD0\x81y", "C(x\xD0\x81y)"},
    {"a\x01", "C(a)!-1"},
    {"\x7F", "!-1"},
    {std::string("a\0b", 3), "C(a)!-1"},
    // comments, declarations, instructions
    {"<!-- a -- b -->x", "CM( a -- b )C(x)"},
    {"<!---->", "CM()"},
    {"<!-- x --->", "CM( x -)"},
    {"<!-x-->", "!-2"},
    {"<!DOCTYPE a SYSTEM \"a.dtd\">", ""},
    {"<?xml version=\"1.0\"?>", "PI(xml version=\"1.0\")"},
    {"<?a b?c?>", "PI(a b?c)"},
    {"<?a??>", "PI(a?)"},
    {"<??>", ""},
    // CDATA
    {"<![CDATA[x]]y]]>", "C(x]]y)"},
    {"<![CDATA[a]]]>", "C(a])"},
    {"<![CDATA[]]]]>", "C(]])"},
    {"<![CDATA[<&>]]>", "C(<&>)"},
    {"<![CDATX[", "!-2"},
    // input ending inside markup
    {"<a", "!F-3"},
    {"<a x='1", "S(a)AN(x)!F-3"},
    {"<!-- x", "!F-3"},
    {"<![CDATA[x", "C(x)!F-3"},
    {"&am", "!F-3"},
    {"<?x", "!F-3"},
    {"<!DOCTYPE", "!F-3"},
    {"<a><b>", "S(a)S(b)"},
};

TEST(XmlTokenizer, TranscriptsAreTheSameWholeByteByByteAndSplitAnywhere) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Tokenize(c.input, {}), c.transcript);
    std::vector<size_t> bytes;
    for (size_t i = 1; i < c.input.size(); ++i) bytes.push_back(i);
    EXPECT_EQ(Tokenize(c.input, bytes), c.transcript);
    for (size_t i = 0; i <= c.input.size(); ++i) {
      EXPECT_EQ(Tokenize(c.input, {i}), c.transcript) << "split at " << i;
      EXPECT_EQ(Tokenize(c.input, {i}, true), c.transcript) << "runs, split at " << i;
    }
    EXPECT_EQ(Tokenize(c.input, bytes, true), c.transcript);
  }
}

TEST(XmlTokenizer, TokenKeepsItsFirst16384Bytes) {
  std::string value(20000, 'v');
  std::string text = Tokenize("<a x='" + value + "'/>", {});
  EXPECT_EQ(text, "S(a)AN(x)AV(" + value.substr(0, kXmlMaxToken) + ")E()");
}

// A comment is never cut: past a token's worth it comes in pieces, the same however
// the input is fed, and the dashes at a piece's edge are kept.
TEST(XmlTokenizer, LongCommentsComeWholeInPieces) {
  for (size_t size : {size_t{kXmlMaxToken} - 1, size_t{kXmlMaxToken}, size_t{kXmlMaxToken} + 1,
                      size_t{kXmlMaxToken} * 2 + 5}) {
    SCOPED_TRACE(size);
    std::string body;
    while (body.size() < size) body += "a-b--c";
    body.resize(size);
    if (body.back() == '-') body.back() = 'z';
    std::string expected;
    for (size_t at = 0; at + kXmlMaxToken < body.size(); at += kXmlMaxToken)
      expected += "CP(" + body.substr(at, kXmlMaxToken) + ")";
    expected += "CM(" + body.substr((body.size() - 1) / kXmlMaxToken * kXmlMaxToken) + ")";
    std::string input = "<!--" + body + "-->";
    std::vector<size_t> bytes;
    for (size_t i = 1; i < input.size(); ++i) bytes.push_back(i);
    EXPECT_EQ(Tokenize(input, {}), expected);
    EXPECT_EQ(Tokenize(input, bytes), expected);
    EXPECT_EQ(Tokenize(input, {kXmlMaxToken + 3}), expected);
  }
}

TEST(XmlTokenizer, CallbackResultStopsTheFeed) {
  struct Stop {
    static int OnChar(void* user, int, int) { return ++*static_cast<int*>(user) == 3 ? 42 : 0; }
    static int OnEvent(void*, int, const char*, int) { return 7; }
  };
  int chars = 0;
  XmlTokenizer* t = XmlTokenizerCreate(&Stop::OnChar, &Stop::OnEvent, &chars);
  const unsigned char text[] = "abcdef";
  EXPECT_EQ(XmlTokenizerFeed(t, text, 6), 42);
  EXPECT_EQ(t->fed, 3);
  EXPECT_EQ(chars, 3);
  (void)XmlTokenizerFinish(t);

  t = XmlTokenizerCreate(&Stop::OnChar, &Stop::OnEvent, &chars);
  const unsigned char tag[] = "<a>b";
  EXPECT_EQ(XmlTokenizerFeed(t, tag, 4), 7);
  EXPECT_EQ(t->fed, 3);
  (void)XmlTokenizerFinish(t);
}

TEST(XmlTokenizer, ErrorTexts) {
  EXPECT_STREQ(XmlErrorText(-1), "invalid character");
  EXPECT_STREQ(XmlErrorText(-2), "not well formed");
  EXPECT_STREQ(XmlErrorText(-3), "unclosed tag");
  EXPECT_STREQ(XmlErrorText(-4), "internal parser error");
  EXPECT_STREQ(XmlErrorText(-5), "unknown parser error");
  EXPECT_STREQ(XmlErrorText(0), "unknown parser error");
}

}  // namespace
