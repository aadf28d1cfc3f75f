#include <gtest/gtest.h>

#include <string>

#include "signature/messages/inline_text.h"

namespace {

struct NormaliseCase {
  const char* name;
  std::string text;
  int expected;
  std::string signedText;
  std::string armour;
};

const NormaliseCase kCases[] = {
    {"leading white space, CR LF, blank lines, tabs",
     " \t\r\n\r\nHello   world\r\n\r\n\r\nline\t\t two  \r\nBEGIN SIGNATURE\r\nQUJD\r\n=abcd\r\n"
     "END SIGNATURE\r\n",
     0, "Hello world\nline two", "QUJD\n=abcd\n"},
    {"runs of different kinds stay apart", "a \n b\t\r\n\tc\nBEGIN SIGNATURE\nX\nEND SIGNATURE", 0,
     "a \n b \n c", "X\n"},
    {"lone CRs are line ends", "a\r\rb\rBEGIN SIGNATURE\rX\rEND SIGNATURE", 0, "a\nb", "X\n"},
    {"block on the text's own line", "total 5 BEGIN SIGNATURE X END SIGNATURE", 0, "total 5",
     " X "},
    {"whatever follows the block is ignored",
     "t\nBEGIN SIGNATURE\nX\nEND SIGNATURE\ntrailer END SIGNATURE", 0, "t", "X\n"},
    {"nothing before the block", "\r\nBEGIN SIGNATURE\r\nX\r\nEND SIGNATURE", 0, "", "X\n"},
    {"empty armour", "t BEGIN SIGNATUREEND SIGNATURE", 0, "t", ""},
    {"NUL inside the text", std::string("a\0b\nBEGIN SIGNATURE\nX\nEND SIGNATURE", 35), 0,
     std::string("a\0b", 3), "X\n"},
    {"no BEGIN SIGNATURE", "text\nX\nEND SIGNATURE\n", ERR_BAD_DOCUMENT, "", ""},
    {"no END SIGNATURE", "text\nBEGIN SIGNATURE\nX\n", ERR_BAD_DOCUMENT, "", ""},
    {"END only before BEGIN", "END SIGNATURE\nBEGIN SIGNATURE\nX\n", ERR_BAD_DOCUMENT, "", ""},
    {"markers with doubled blanks", "t\nBEGIN  SIGNATURE\nX\nEND\t SIGNATURE", 0, "t", "X\n"},
    {"marker broken by a line end", "t\nBEGIN\nSIGNATURE\nX\nEND SIGNATURE", ERR_BAD_DOCUMENT, "",
     ""},
    {"empty text", "", ERR_BAD_DOCUMENT, "", ""},
};

TEST(InlineSignedText, NormalisesAndFindsTheBlock) {
  for (const auto& c : kCases) {
    InlineSignedText parsed;
    ASSERT_EQ(c.expected, parsed.Parse(c.text.data(), static_cast<int>(c.text.size()))) << c.name;
    if (c.expected != 0) continue;
    EXPECT_EQ(c.signedText, std::string(parsed.signedText(), parsed.signedLength())) << c.name;
    EXPECT_EQ('\0', parsed.signedText()[parsed.signedLength()]) << c.name;
    EXPECT_EQ(c.armour, std::string(parsed.armour(), parsed.armourLength())) << c.name;
  }
}

TEST(InlineSignedText, NegativeLengthReadsUpToTheTerminator) {
  InlineSignedText parsed;
  ASSERT_EQ(0, parsed.Parse("a  b\nBEGIN SIGNATURE\nX\nEND SIGNATURE\0 ignored", -1));
  EXPECT_EQ("a b", std::string(parsed.signedText(), parsed.signedLength()));
  EXPECT_EQ(ERR_BAD_ARGUMENT, parsed.Parse(nullptr, 4));
}

TEST(InlineSignedText, LengthBoundsTheSearch) {
  const std::string text = "t\nBEGIN SIGNATURE\nX\nEND SIGNATURE";
  InlineSignedText parsed;
  EXPECT_EQ(ERR_BAD_DOCUMENT, parsed.Parse(text.data(), static_cast<int>(text.size()) - 1));
  EXPECT_EQ(0, parsed.Parse(text.data(), static_cast<int>(text.size())));
}

}  // namespace
