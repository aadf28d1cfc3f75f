#include "xml/xml_parser.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <cstring>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/xml/xml_test_util.h"
#include "xml/xml_load.h"

namespace {

struct ParseCase {
  std::string input;
  int rc;
  std::string message;
};

std::string Nested(int depth) {
  std::string open, close;
  for (int i = 0; i < depth; ++i) {
    open += "<e>";
    close += "</e>";
  }
  return open + close;
}

const ParseCase kParseCases[] = {
    {"<a/>", 0, ""},
    {"\xEF\xBB\xBF<a/>", 0, ""},
    {"  \n<?xml version=\"1.0\"?>\n<!-- c -->\n<a>t</a>\n<!-- d -->\n", 0, ""},
    {"<!DOCTYPE a><a/>", 0, ""},
    {"<a></b>", -2, "not well formed. Line(0)"},
    {"<a>\n<b>\n</c>", -2, "not well formed. Line(2)"},
    {"<a>\n</A>", -2, "not well formed. Line(1)"},
    {"<a/><b/>", -2, "not well formed. Line(0)"},
    {"<a/>\n<a/>", -2, "not well formed. Line(1)"},
    {"<a>x<b/></a>", -2, "not well formed. Line(0)"},
    {"x<a/>", -2, "not well formed. Line(0)"},
    {"<a/>\nx", -2, "not well formed. Line(1)"},
    {"<a/>\n  \n  x\n", -2, "not well formed. Line(2)"},
    {"<a>\n<![CDATA[\n]]></a>\n<![CDATA[ \n y]]>", -2, "not well formed. Line(4)"},
    {"</a>", -2, "not well formed. Line(0)"},
    {"<a x='1' x='2'/>", -2, "not well formed. Line(0)"},
    {"\xEF\xBB\xBF\xEF\xBB\xBF<a/>", -2, "not well formed. Line(0)"},
    {"", -2, "not well formed. Line(0)"},
    {" \n \n", -2, "not well formed. Line(2)"},
    {"<!-- only a comment -->", -2, "not well formed. Line(0)"},
    {"<a>", -3, "unclosed tag. Line(0)"},
    {"<a>\n<b/>\n", -3, "unclosed tag. Line(2)"},
    {"<a>\n<b", -3, "unclosed tag. Line(1)"},
    {"<a>\x01</a>", -1, "invalid character. Line(0)"},
    {"\n\n<a>\n\x01\n\n", -1, "invalid character. Line(3)"},
    {"<a>\n&#1;</a>", -1, "invalid character. Line(1)"},
    {"<a/>\n&amp;", -2, "not well formed. Line(1)"},
    {"<a/>\n \n&#32;", -2, "not well formed. Line(2)"},
    {"<a/>\n&#x416;\n", -2, "not well formed. Line(1)"},
    {"<a>\n&#x416;&bad;</a>", -2, "not well formed. Line(1)"},
    {"<a>\n\n</a\n>\n<", -3, "unclosed tag. Line(4)"},
    {Nested(63), 0, ""},
    {Nested(64), -4, "internal parser error. Line(0)"},
    {"<" + std::string(63, 'n') + "/>", 0, ""},
    {"<" + std::string(64, 'n') + "/>", -4, "internal parser error. Line(0)"},
};

TEST(XmlParseBuffer, CodesAndMessagesWithLineNumbers) {
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(c.input);
    CXmlNode root;
    std::string message;
    EXPECT_EQ(ParseText(c.input, &root, "utf-8", &message), c.rc);
    EXPECT_EQ(message, c.message);
  }
}

TEST(XmlLoadFile, FileGivesTheSameResultsAsTheBuffer) {
  TempDir dir;
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(c.input);
    std::string path = dir.file("doc.xml");
    WriteFileBytes(path, c.input);
    CXmlNode root;
    char message[kXmlErrorTextSize] = "unset";
    EXPECT_EQ(XmlLoadFile(path.c_str(), "utf-8", &root, 0, message), c.rc);
    EXPECT_EQ(std::string(message), c.message);
  }
}

TEST(XmlLoadFile, LargeFileCrossesReadPieces) {
  TempDir dir;
  std::string doc = "\xEF\xBB\xBF<list>\n";
  for (int i = 0; i < 20000; ++i) doc += "  <item n=\"" + std::to_string(i) + "\">value " + std::to_string(i) + "</item>\n";
  std::string good = doc + "</list>\n";
  WriteFileBytes(dir.file("good.xml"), good);
  CXmlNode root;
  ASSERT_EQ(XmlLoadFile(dir.file("good.xml").c_str(), "utf-8", &root, 0, nullptr), 0);
  EXPECT_EQ(root.Find("list").GetChildCount(), 20000);
  EXPECT_STREQ(root.Find("list/item[n=19999]").GetValue(), "value 19999");

  WriteFileBytes(dir.file("bad.xml"), doc + "<x\x02");
  CXmlNode bad;
  char message[kXmlErrorTextSize];
  EXPECT_EQ(XmlLoadFile(dir.file("bad.xml").c_str(), "utf-8", &bad, 0, message), -1);
  EXPECT_STREQ(message, "invalid character. Line(20001)");
}

TEST(XmlLoadFile, FilesThatCannotBeReadGive101) {
  TempDir dir;
  struct {
    std::string path;
    int error;
  } cases[] = {
      {dir.file("missing.xml"), ENOENT},
      {dir.str(), EISDIR},            // a folder, refused as on Windows
      {"/proc/self/mem", EIO},        // opens, but reading offset 0 fails
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    CXmlNode root;
    char message[kXmlErrorTextSize];
    EXPECT_EQ(XmlLoadFile(c.path.c_str(), "utf-8", &root, 0, message), -101);
    EXPECT_EQ(std::string(message),
              "file is not found (" + std::to_string(c.error) + ") '" + std::strerror(c.error) + "'");
    EXPECT_EQ(root.GetFirstChild(), nullptr);
  }
  CXmlNode root;
  EXPECT_EQ(XmlLoadFile(dir.file("missing.xml").c_str(), "utf-8", &root, 0, nullptr), -101);
}

// Neither a FIFO nor a file past the 64 MiB limit holds the loader: both are refused
// at once.
TEST(XmlLoadFile, PipesDevicesAndHugeFilesAreRefusedAtOnce) {
  TempDir dir;
  std::string fifo = dir.file("fifo.xml");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string huge = dir.file("huge.xml");
  WriteFileBytes(huge, "<a>");
  std::filesystem::resize_file(huge, 100u << 20);  // sparse
  for (const std::string& path : {fifo, std::string("/dev/zero"), huge}) {
    SCOPED_TRACE(path);
    auto started = std::chrono::steady_clock::now();
    CXmlNode root;
    char message[kXmlErrorTextSize];
    EXPECT_EQ(XmlLoadFile(path.c_str(), "utf-8", &root, 0, message), -101);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_STRNE(message, "");
  }
}

TEST(XmlLoadFile, MessageIsBoundedToTheBufferSize) {
  std::string path = "/nonexistent/" + std::string(400, 'p');
  char message[kXmlErrorTextSize + 16];
  memset(message, 'Z', sizeof message);
  CXmlNode root;
  EXPECT_EQ(XmlLoadFile(path.c_str(), "utf-8", &root, 0, message), -101);
  EXPECT_LT(strlen(message), static_cast<size_t>(kXmlErrorTextSize));
  EXPECT_EQ(message[kXmlErrorTextSize], 'Z');
}

TEST(XmlDomBuilder, TextsTrimmedAndPlaced) {
  CXmlNode root;
  ASSERT_EQ(ParseText("<a>\n  <b>  x y \t\r\n</b><c x=\"\"/><d>&#32;z</d>\n tail \n</a>", &root), 0);
  CXmlNode& a = root.Find("a");
  EXPECT_STREQ(a.Find("b").GetValue(), "x y");
  EXPECT_STREQ(a.GetValue(), "tail");  // text after the children is the element's value
  CXmlNode* x = a.Find("c").FindAttribute("x");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->GetValueLength(), 0);
  EXPECT_STREQ(a.Find("d").GetValue(), " z");
  EXPECT_EQ(a.GetChildCount(), 3);
}

// A character written as a reference is text even where white space would be dropped.
TEST(XmlDomBuilder, ReferencesAreTextWhereverTheyStand) {
  CXmlNode root;
  ASSERT_EQ(ParseText("<a><b>\n &#x20;&#9;&lt;z&#1025;</b><c>&#1025;&#32;&#xA;</c><d x='&#32;&amp;&#x416;'> &quot;</d></a>",
                      &root),
            0);
  EXPECT_STREQ(root.Find("a/b").GetValue(), " \t<z\xD0\x81");
  EXPECT_STREQ(root.Find("a/c").GetValue(), "\xD0\x81");
  EXPECT_STREQ(root.Find("a/d").GetValue(), "\"");
  EXPECT_STREQ(root.Find("a/d").GetAttributeValue("x"), " &\xD0\x96");
}

TEST(XmlDomBuilder, OnFailureTheRootKeepsWhatWasBuilt) {
  CXmlNode root;
  ASSERT_EQ(ParseText("<a><b>1</b><c>2</c><d>", &root), -3);
  EXPECT_STREQ(root.Find("a/c").GetValue(), "2");
  EXPECT_STREQ(root.Find("a/d").GetName(), "d");
}

TEST(XmlDomBuilder, CommentsAreKeptInPlaceAndNotCounted) {
  CXmlNode root;
  ASSERT_EQ(ParseText("<!--top--><a><!--first--><b/><!-- second --></a><!--end-->", &root), 0);
  CXmlNode* c = root.GetFirstChild();
  ASSERT_TRUE(c && c->IsComment());
  EXPECT_STREQ(c->GetValue(), "top");
  EXPECT_EQ(root.GetChildCount(), 1);
  CXmlNode& a = root.Find("a");
  EXPECT_EQ(a.GetChildCount(), 1);
  EXPECT_STREQ(a.GetFirstChild()->GetValue(), "first");
  EXPECT_STREQ(a.GetChild(0).GetName(), "b");
  EXPECT_TRUE(root.GetFirstChild()->GetNext()->GetNext()->IsComment());
}

// The virtual handlers see the nesting the parser enforces.
TEST(XmlParser, HandlersSeeEventsInOrder) {
  struct Recorder : CXmlParser {
    std::string log;
    int OnProcessingInstruction(const char* t, int) override { return log += "P[" + std::string(t) + "]", 0; }
    int OnStartElement(const char* t, int) override { return log += "S[" + std::string(t) + "]", 0; }
    int OnText(const char* t, int) override { return log += "T[" + std::string(t) + "]", 0; }
    int OnEndElement(const char* t, int n) override { return log += "E[" + std::string(t) + std::to_string(n) + "]", 0; }
    int OnAttributeName(const char* t, int) override { return log += "N[" + std::string(t) + "]", 0; }
    int OnAttributeValue(const char* t, int) override { return log += "V[" + std::string(t) + "]", 0; }
    int OnComment(const char* t, int) override { return log += "C[" + std::string(t) + "]", 0; }
  } r;
  ASSERT_EQ(r.Init(), 0);
  const std::string doc = "<?pi x?><a k='v'><b/> t <!--c--></a>";
  ASSERT_EQ(r.Feed(reinterpret_cast<const unsigned char*>(doc.data()), static_cast<int>(doc.size())), 0);
  EXPECT_EQ(r.Finish(), 0);
  EXPECT_EQ(r.log, "P[pi x]S[a]N[k]V[v]S[b]E[b0]C[c]T[t]E[a0]");
}

}  // namespace
