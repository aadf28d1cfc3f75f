#include "xml/xml_writer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/xml/xml_test_util.h"
#include "base/file_failure_seam.h"
#include "xml/xml_load.h"

namespace {

struct WriterCase {
  std::string input;
  int level;
  int flags;
  std::string output;
};

const WriterCase kWriterCases[] = {
    {"<a x=\"1\"><b>t&amp;u</b><c/></a>", 0, 0, "<a x=\"1\">\n\t<b>t&amp;u</b>\n\t<c/>\n</a>\n"},
    {"<a x=\"1\"><b>t&amp;u</b><c/></a>", 1, 0, "\t<a x=\"1\">\n\t\t<b>t&amp;u</b>\n\t\t<c/>\n\t</a>\n"},
    {"<a x=\"1\"><b>t&amp;u</b><c/></a>", 0, 2, "<a x=\"1\">\n\t<b>t&amp;u</b>\n\t<c></c>\n</a>\n"},
    {"<a x=\"1\"><b>t&amp;u</b><c/></a>", 0, 4, "<a x=\"1\"><b>t&amp;u</b><c/></a>"},
    {"<a x=\"1\"><b>t&amp;u</b><c/></a>", 0, 6, "<a x=\"1\"><b>t&amp;u</b><c></c></a>"},
    {"<a v='&quot;&amp;&lt;&gt;&#xA;&#xD;&#9;&apos;'>&lt;&gt;&amp;\"'&#xD;&#xA;x</a>", 0, 0,
     "<a v=\"&quot;&amp;&lt;&gt;&#xA;&#xD;\t'\">&lt;&gt;&amp;\"'&#xD;&#xA;x</a>\n"},
    {"<a><b/>tail</a>", 0, 0, "<a>\n\t<b/>\ntail</a>\n"},
    {"<r><a><b/>tail</a></r>", 0, 0, "<r>\n\t<a>\n\t\t<b/>\n\ttail</a>\n</r>\n"},
    {"<!-- head --><a><!--in--></a><!--tail-->", 0, 0, "<!-- head -->\n<a>\n\t<!--in-->\n</a>\n<!--tail-->\n"},
    {"<!-- head --><a><!--in--></a>", 0, 4, "<!-- head --><a><!--in--></a>"},
    {"<a x=\"\"/>", 0, 0, "<a x=\"\"/>\n"},
    {"<a>\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0</a>", 0, 0, "<a>\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0</a>\n"},
};

TEST(XmlWriteStream, Layouts) {
  for (const WriterCase& c : kWriterCases) {
    SCOPED_TRACE(c.input + " flags " + std::to_string(c.flags));
    CXmlNode root;
    ASSERT_EQ(ParseText(c.input, &root), 0);
    int rc = -9;
    EXPECT_EQ(WriteText(&root, c.level, c.flags, &rc), c.output);
    EXPECT_EQ(rc, 0);
  }
}

TEST(XmlWriteStream, FlagOneLeavesOutOnlyTheNodesOwnTags) {
  CXmlNode root;
  ASSERT_EQ(ParseText("<a x=\"1\"><b>t</b><c/></a>", &root), 0);
  EXPECT_EQ(WriteText(&root.Find("a"), 0, 1), "\n\t<b>t</b>\n\t<c/>\n");
  EXPECT_EQ(WriteText(&root.Find("a/b"), 0, 1), "t");
  EXPECT_EQ(WriteText(&root.Find("a/c"), 0, 1), "");
  int rc = 0;
  WriteText(nullptr, 0, 0, &rc);
  EXPECT_EQ(rc, -1);
}

TEST(XmlWriteStream, ChangedTreeGoldens) {
  CXmlNode root;
  ASSERT_EQ(ParseText("<a><b>x</b><c/></a>", &root), 0);
  root.Find("a/b").SetText("");
  root.Find("a/c").SetAttribute("k", "v\"<&\n");
  EXPECT_EQ(WriteText(&root), "<a>\n\t<b/>\n\t<c k=\"v&quot;&lt;&amp;&#xA;\"/>\n</a>\n");
}

// Documents that load are written so that xmllint and this parser accept them, and read
// back to the same tree.
const char* kRoundTrips[] = {
    "<a x=\"1\"><b>t&amp;u</b><c/></a>",
    "<?xml version=\"1.0\"?>\n<!-- c1 --><root a='&lt;&gt;&amp;&quot;&apos;&#10;&#13;&#9;'>"
    "<k><![CDATA[<x> & ]]]></k><m>line1&#10;line2&#xD;</m><e/><e></e><!--c2--></root>",
    "<r><a><b/>tail</a><c>\xD0\x9F\xD1\x80\xD0\xB8</c><d>a]]>b</d></r>",
    "<r><_x.y-z:w q=\"&#1025;\">&#8470;</_x.y-z:w><!-- a -- b --><!----><!-- x---></r>",
};

TEST(XmlWriteStream, RoundTripThroughXmllintAndBack) {
  for (const char* doc : kRoundTrips) {
    SCOPED_TRACE(doc);
    CXmlNode first;
    ASSERT_EQ(ParseText(doc, &first), 0);
    std::string written = WriteText(&first);
    // "--" inside a comment is kept as the file had it, which xmllint refuses.
    if (std::string(doc).find("a -- b") == std::string::npos) {
      EXPECT_TRUE(XmllintAccepts(written)) << written;
    }
    CXmlNode second;
    std::string message;
    ASSERT_EQ(ParseText(written, &second, "utf-8", &message), 0) << message << "\n" << written;
    std::string why;
    EXPECT_TRUE(SameTree(&first, &second, &why)) << why << "\n" << written;
    EXPECT_EQ(WriteText(&second), written);
  }
}

// A stream whose writes fail once `limit` bytes were taken.
struct FailingSink {
  size_t limit;
  size_t taken = 0;
  static ssize_t Write(void* cookie, const char* /*data*/, size_t size) {
    auto* s = static_cast<FailingSink*>(cookie);
    if (s->taken + size > s->limit) {
      s->taken = s->limit;
      errno = ENOSPC;
      return -1;
    }
    s->taken += size;
    return static_cast<ssize_t>(size);
  }
  FILE* Open(bool unbuffered) {
    cookie_io_functions_t io{};
    io.write = &FailingSink::Write;
    FILE* f = fopencookie(this, "w", io);
    if (unbuffered) setvbuf(f, nullptr, _IONBF, 0);
    return f;
  }
};

TEST(XmlWriteStream, EveryFailedWriteIsReported) {
  CXmlNode root;
  ASSERT_EQ(ParseText("<!--c--><a x=\"&amp;1\"><b>t&amp;u</b><c/>v</a>", &root), 0);
  const size_t size = WriteText(&root).size();
  for (bool unbuffered : {true, false}) {
    for (size_t limit = 0; limit <= size; ++limit) {
      FailingSink sink{limit};
      FILE* f = sink.Open(unbuffered);
      int rc = XmlWriteStream(f, &root, 0, 0);
      fclose(f);
      EXPECT_EQ(rc, limit < size ? -1 : 0) << "limit " << limit << (unbuffered ? " unbuffered" : " buffered");
    }
  }
}

TEST(XmlWriteFile, FileLayoutAndDeclaration) {
  TempDir dir;
  CXmlNode root;
  ASSERT_EQ(ParseText("<a x=\"1&amp;\"><b>t&lt;u</b><c/><!--n--></a>", &root, "windows-1251"), 0);
  char message[kXmlErrorTextSize] = "unset";
  ASSERT_EQ(XmlWriteFile(dir.file("out.xml").c_str(), &root, 0, message), 0);
  EXPECT_STREQ(message, "");
  std::string text = ReadFileBytes(dir.file("out.xml"));
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"windows-1251\" ?>\n\n"
            "<a x=\"1&amp;\">\n\t<b>t&lt;u</b>\n\t<c>\n</c>\n\t<!--n-->\n</a>\n");
  EXPECT_TRUE(XmllintAccepts(text));
  CXmlNode again;
  ASSERT_EQ(XmlLoadFile(dir.file("out.xml").c_str(), "windows-1251", &again, 0, nullptr), 0);
  EXPECT_TRUE(SameTree(&root, &again));
}

// A failure at every step of writing the file is reported with a reason, and leaves
// the old file byte for byte or the whole new one, and no temporary file.
TEST(XmlWriteFile, AFailureAtEveryStepIsReportedAndKeepsTheOldFile) {
  TempDir dir;
  std::string path = dir.file("out.xml");
  CXmlNode root;
  ASSERT_EQ(ParseText("<a><b>t</b></a>", &root), 0);
  ASSERT_EQ(XmlWriteFile(dir.file("new.xml").c_str(), &root, 0, nullptr), 0);
  const std::string written = ReadFileBytes(dir.file("new.xml"));
  std::filesystem::remove(dir.file("new.xml"));
  long long n = 1;
  for (; n < 100; ++n) {
    WriteFileBytes(path, "old content");
    FileFailureSeam seam({.failAtStep = n});
    char message[kXmlErrorTextSize];
    int rc = XmlWriteFile(path.c_str(), &root, 0, message);
    if (!seam.Triggered()) {
      EXPECT_EQ(rc, 0);
      break;
    }
    EXPECT_EQ(rc, -1) << "step " << n;
    EXPECT_STRNE(message, "") << "step " << n;
    std::string now = ReadFileBytes(path);
    EXPECT_TRUE(now == "old content" || now == written) << "step " << n;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
  }
  ASSERT_LT(n, 100) << "the write never finished";
  EXPECT_GE(n, 6);

  WriteFileBytes(path, "old content");
  {
    WriteFailureSeam full(10);
    char message[kXmlErrorTextSize];
    EXPECT_EQ(XmlWriteFile(path.c_str(), &root, 0, message), -1);
    EXPECT_NE(std::string(message).find("No space left on device"), std::string::npos) << message;
  }
  EXPECT_EQ(ReadFileBytes(path), "old content");

  char message[kXmlErrorTextSize];
  std::string missing = dir.file("no/such/folder.xml");
  EXPECT_EQ(XmlWriteFile(missing.c_str(), &root, 0, message), -1);
  EXPECT_EQ(std::string(message), "Error open file [" + missing + "]");
}

// New files get the umask's mode; a file that is replaced keeps its own.
TEST(XmlWriteFile, ModeFollowsTheUmaskOrTheOldFile) {
  TempDir dir;
  CXmlNode root;
  ASSERT_EQ(ParseText("<a/>", &root), 0);
  mode_t old = umask(077);
  EXPECT_EQ(XmlWriteFile(dir.file("new.xml").c_str(), &root, 0, nullptr), 0);
  umask(old);
  EXPECT_EQ(std::filesystem::status(dir.file("new.xml")).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::permissions(dir.file("new.xml"), std::filesystem::perms(0640));
  EXPECT_EQ(XmlWriteFile(dir.file("new.xml").c_str(), &root, 0, nullptr), 0);
  EXPECT_EQ(std::filesystem::status(dir.file("new.xml")).permissions(),
            std::filesystem::perms(0640));
}

// White space at either end of a text is written as references, so a load, a write and
// a second load give the same tree; white space inside the text stays as it is.
TEST(XmlWriter, EdgeWhiteSpaceSurvivesALoadWriteLoad) {
  struct {
    const char* input;
    const char* written;
  } cases[] = {
      {"<a>&#32;x&#9;</a>", "<a>&#32;x</a>"},
      {"<a>&#9;&#32;x y</a>", "<a>&#9;&#32;x y</a>"},
      {"<a>&#32;</a>", "<a/>"},  // a text of white space alone ends as no text
      {"<a>&#xA; x</a>", "<a>&#xA;&#32;x</a>"},
      {"<a v=' x '>x</a>", "<a v=\" x \">x</a>"},  // attribute values are kept whole
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    CXmlNode first;
    ASSERT_EQ(ParseText(c.input, &first), 0);
    int rc = -9;
    std::string text = WriteText(&first, 0, kXmlWriteCompact, &rc);
    EXPECT_EQ(text, c.written);
    CXmlNode second;
    ASSERT_EQ(ParseText(text, &second), 0);
    EXPECT_TRUE(SameTree(&first, &second));

    TempDir dir;
    ASSERT_EQ(XmlWriteFile(dir.file("t.xml").c_str(), &first, 0, nullptr), 0);
    CXmlNode third;
    ASSERT_EQ(XmlLoadFile(dir.file("t.xml").c_str(), "utf-8", &third, 0, nullptr), 0);
    EXPECT_TRUE(SameTree(&first, &third));
  }
}

TEST(XmlEscapeToBuffer, BoundedCopies) {
  struct {
    int size;
    std::string text;
    std::string out;
  } cases[] = {{16, "a&b<c>d", "a&amp;b&lt;c>d"}, {7, "a&b", "a&amp;"}, {6, "a&b", "a"}, {1, "abc", ""},
               {4, "abcdef", "abc"},           {9, "<<", "&lt;&lt;"}, {8, "<<", "&lt;"}};
  for (const auto& c : cases) {
    char buffer[32];
    memset(buffer, 'Z', sizeof buffer);
    int n = XmlEscapeToBuffer(buffer, c.size, c.text.c_str());
    EXPECT_EQ(std::string(buffer), c.out) << c.size << " " << c.text;
    EXPECT_EQ(n, static_cast<int>(c.out.size()));
    EXPECT_EQ(buffer[c.size], 'Z');
    n = XmlEscapeToBuffer(buffer, c.size, c.text.c_str(), static_cast<int>(c.text.size()));
    EXPECT_EQ(std::string(buffer), c.out);
  }
  char buffer[16];
  EXPECT_EQ(XmlEscapeToBufferF(buffer, sizeof buffer, "%s&%d", "x", 12), 8);
  EXPECT_STREQ(buffer, "x&amp;12");
  EXPECT_EQ(XmlEscapeToBuffer(buffer, 0, "x"), 0);
}

}  // namespace
