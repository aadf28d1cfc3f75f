/*
 * Tests the form codec, the Base64 coder and the string splitter of the key server code. Run gives
 * a C-style codec a buffer one byte longer than the stated size, filled with '#'. Each call then
 * proves two things: the returned length points at a NUL, and the byte past the destination stays
 * untouched. Encode cases pin which bytes pass unescaped and the lower-case hex. Decode cases pin
 * a scanf-like reading of escapes. Base64 output is compared with OpenSSL's EVP_EncodeBlock once
 * line breaks are dropped, and is also decoded back.
 */
#include "app/key_server/form_codec.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Codec = int (*)(const char*, int, char*, int);

// Runs a codec into a destination of `dstSize` with a guard byte behind it.
std::string Run(Codec codec, std::string_view text, int dstSize) {
  // The vector holds dstSize + 1 bytes of '#', and index dstSize is the guard that the codec must
  // never reach.
  std::vector<char> out(static_cast<size_t>(dstSize) + 1, '#');
  int n = codec(text.data(), static_cast<int>(text.size()), out.data(), dstSize);
  // The returned count must land on a NUL, so the codec terminates even when nothing fits. For
  // example, "abc" into one place gives n = 0 with out[0] as NUL.
  EXPECT_EQ(out[static_cast<size_t>(n)], '\0');
  EXPECT_EQ(out[static_cast<size_t>(dstSize)], '#') << "wrote past the destination";
  return std::string(out.data(), static_cast<size_t>(n));
}

// A default of 4096 places is far above every case here, so only the size tests meet the limit.
std::string Encode(std::string_view text, int dstSize = 4096) { return Run(UrlEncode, text, dstSize); }
std::string Decode(std::string_view text, int dstSize = 4096) { return Run(UrlDecode, text, dstSize); }

// Only letters and digits pass unchanged and blanks become '+'. Every other byte, including -_.~*
// and high bytes, becomes '%' and two lower-case hex digits.
TEST(UrlEncode, EscapesAllButLettersDigitsAndBlanksInLowerCase) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a b&c", "a+b%26c"},
      {"AZaz09", "AZaz09"},
      {"-_.~*", "%2d%5f%2e%7e%2a"},
      {"+/=\r\n", "%2b%2f%3d%0d%0a"},
      {std::string("\0\xff", 2), "%00%ff"},
      {"\xd1\x8f", "%d1%8f"},  // a Cyrillic letter in UTF-8
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.in), c.out) << c.in;
    // UrlEncodedLength must predict the size without writing, e.g. 7 for "a b&c", with no room
    // counted for the NUL.
    EXPECT_EQ(UrlEncodedLength(c.in), c.out.size()) << c.in;
  }
}

// An item is written only if it and the final NUL both fit. With 4 places, "a" uses one, and "%26"
// plus the NUL would need four more, so only "a" is written. With 5 places the escape fits.
TEST(UrlEncode, StopsBeforeWhatDoesNotFitAndAlwaysEndsWithNul) {
  struct Case {
    std::string in;
    int dstSize;
    std::string out;
  } cases[] = {
      {"abcdef", 4, "abc"},
      {"a&", 4, "a"},  // the escape needs three places, two remain
      {"a&", 5, "a%26"},
      {"&", 3, ""},
      {"abc", 1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Encode(c.in, c.dstSize), c.out) << c.in << " " << c.dstSize;
}

// A length of -1 makes the encoder measure the source up to its NUL. A null source, a null
// destination or a zero size returns 0 in both directions.
TEST(UrlEncode, NegativeLengthReadsToTheNulAndBadArgumentsWriteNothing) {
  char out[16] = "untouched";
  EXPECT_EQ(UrlEncode("a b", -1, out, sizeof out), 3);
  EXPECT_STREQ(out, "a+b");
  char keep[4] = "xyz";
  EXPECT_EQ(UrlEncode(nullptr, 3, keep, sizeof keep), 0);
  EXPECT_EQ(UrlEncode("abc", 3, keep, 0), 0);
  // The destination still reads "xyz", so not even a NUL was written by the refused calls.
  EXPECT_STREQ(keep, "xyz");
  EXPECT_EQ(UrlEncode("abc", 3, nullptr, 4), 0);
  EXPECT_EQ(UrlDecode(nullptr, 3, keep, sizeof keep), 0);
  EXPECT_EQ(UrlDecode("abc", 3, keep, 0), 0);
  EXPECT_STREQ(keep, "xyz");
}

// The two characters after '%' are read as a hex number the way scanf's %x reads one: leading
// blanks are skipped, a sign is allowed, reading stops at the first non-hex character, and the low
// byte is kept. So "%-1" gives 0xff. Fewer than two characters after '%' ends the text.
TEST(UrlDecode, ReadsEscapesTheWayScanfReadsHex) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a+b%26c", "a b&c"},
      {"%41", "A"},
      {"%4a%4A", "JJ"},
      {"abc%4", "abc"},    // too short an escape ends the text
      {"abc%", "abc"},
      {"%zz", " "},        // no number
      {"%4g", "\x04"},     // the number stops at the first other character
      {"% 4", "\x04"},     // leading blank skipped
      {"%-1", "\xff"},     // a sign is allowed; the low byte is written
      {"%+a", "\x0a"},
      {"%2", ""},
      {"100%25", "100%"},
      {"QUJD%3D%3D", "QUJD=="},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.in), c.out) << c.in;
}

// Decoding stops once the next byte and the NUL no longer fit. With 3 places, "%41%42%43" yields
// "AB".
TEST(UrlDecode, StopsAtTheDestinationSize) {
  EXPECT_EQ(Decode("abcdef", 4), "abc");
  EXPECT_EQ(Decode("%41%42%43", 3), "AB");
}

// The limit counts decoded bytes: kMaxReplyValue escapes of "%41" pass and one more gives nullopt.
// A decoded NUL stays inside the value instead of ending it.
TEST(UrlDecodeString, RefusesAValueLongerThanTheLimitAndKeepsEveryByte) {
  std::string fits(kMaxReplyValue, 'a');
  ASSERT_TRUE(UrlDecodeString(fits).has_value());
  EXPECT_EQ(*UrlDecodeString(fits), fits);
  EXPECT_FALSE(UrlDecodeString(fits + "a").has_value());
  // Escapes count as the byte they make.
  std::string escaped;
  for (size_t i = 0; i < kMaxReplyValue; ++i) escaped += "%41";
  EXPECT_EQ(UrlDecodeString(escaped)->size(), kMaxReplyValue);
  EXPECT_FALSE(UrlDecodeString(escaped + "%41").has_value());
  // A NUL stays in the value, for the reply's reader to refuse; nothing is cut short.
  EXPECT_EQ(*UrlDecodeString("A%00B"), std::string("A\0B", 3));
}

// The 64 alphabet characters map to 0..63, and '=' or any foreign character such as '-' maps to 0.
TEST(Base64, CharValues) {
  struct Case {
    char c;
    uint8_t value;
  } cases[] = {{'A', 0}, {'Z', 25}, {'a', 26}, {'z', 51}, {'0', 52},
               {'9', 61}, {'+', 62}, {'/', 63}, {'=', 0},  {'-', 0}};
  for (const Case& c : cases) EXPECT_EQ(Base64CharValue(c.c), c.value) << c.c;
}

// Blanks, CR and LF are skipped. What remains must be whole groups of four, with at most two '='
// and only at the end of the last group. Every refused text also gives an empty
// Base64DecodeString.
TEST(Base64Decode, ValidAndInvalidTexts) {
  struct Case {
    std::string in;
    bool ok;
    std::string out;
  } cases[] = {
      {"QUJD", true, "ABC"},
      {"QUI=", true, "AB"},
      {"QQ==", true, "A"},
      {"QUJD\r\nREVG\r\n", true, "ABCDEF"},  // line breaks and blanks are skipped
      {" Q U J D ", true, "ABC"},
      {"", true, ""},
      {"QUJD==", false, ""},  // six characters
      {"QUJ", false, ""},
      {"Q===", false, ""},     // three fill characters
      {"QU=I", false, ""},     // a fill character inside the group
      {"=QUI", false, ""},
      {"QQ==QUJD", false, ""},  // a fill character before the last group
      {"QUJD====", false, ""},
  };
  for (const Case& c : cases) {
    // A capacity of 64 over 65 bytes of 0xEE is enough for each case. On success, length is
    // replaced by the decoded count.
    unsigned length = 64;
    std::vector<uint8_t> out(65, 0xEE);
    bool ok = Base64Decode(c.in.data(), static_cast<unsigned>(c.in.size()), out.data(), length);
    EXPECT_EQ(ok, c.ok) << c.in;
    if (ok) {
      EXPECT_EQ(std::string(out.begin(), out.begin() + length), c.out) << c.in;
    }
    EXPECT_EQ(Base64DecodeString(c.in), c.out) << c.in;
  }
}

// A null destination only asks for the size. "QUJDREU=" needs 5 bytes, so a capacity of 4 fails
// before touching out[0], and a capacity of 5 leaves out[5] as 0xEE.
TEST(Base64Decode, WritesExactlyTheComputedLength) {
  const std::string text = "QUJDREU=";  // "ABCDE"
  unsigned length = 0;
  ASSERT_TRUE(Base64Decode(text.data(), 8, nullptr, length));  // size query
  EXPECT_EQ(length, 5u);

  std::vector<uint8_t> out(8, 0xEE);
  length = 4;
  EXPECT_FALSE(Base64Decode(text.data(), 8, out.data(), length));
  EXPECT_EQ(out[0], 0xEE);

  length = 5;
  ASSERT_TRUE(Base64Decode(text.data(), 8, out.data(), length));
  EXPECT_EQ(std::string(out.begin(), out.begin() + 5), "ABCDE");
  EXPECT_EQ(out[5], 0xEE);
}

// Base64DecodeString ends its text at the first decoded NUL. Base64DecodeBytes keeps every byte
// and gives nullopt for invalid text.
TEST(Base64DecodeString, TextEndsAtTheFirstNul) {
  EXPECT_EQ(Base64DecodeString("QQBC"), "A");  // "A\0B"
  EXPECT_EQ(Base64DecodeBytes("QQBC"), std::string("A\0B", 3));
  EXPECT_EQ(Base64DecodeBytes("QUJD=="), std::nullopt);
  EXPECT_EQ(Base64DecodeBytes(""), "");
}

// Each line holds up to 72 characters and ends with CR LF, the last line included. For example, 54
// bytes make exactly 72 characters, so the length is 74, and 55 bytes add a line "QQ==\r\n" of 6.
// A capacity one below the queried length must fail.
TEST(Base64Encode, LinesOf72WithCrLfAndSizeQuery) {
  struct Case {
    size_t bytes;
    std::string tail;
    unsigned length;
  } cases[] = {
      {0, "", 0},
      {1, "QQ==\r\n", 6},
      {2, "QUE=\r\n", 6},
      {3, "QUFB\r\n", 6},
      {54, "QUFB\r\n", 74},            // 72 characters end exactly at the line break
      {55, "QUFB\r\nQQ==\r\n", 74 + 6},
  };
  for (const Case& c : cases) {
    std::string in(c.bytes, 'A');
    unsigned length = 0;
    ASSERT_TRUE(Base64Encode(in.data(), static_cast<unsigned>(in.size()), nullptr, length));
    EXPECT_EQ(length, c.length) << c.bytes;
    // The extra '#' shows the encoder writes nothing, not even a NUL, beyond the capacity it was
    // given.
    std::string out(length + 1, '#');
    unsigned capacity = length;
    ASSERT_TRUE(Base64Encode(in.data(), static_cast<unsigned>(in.size()), out.data(), capacity));
    EXPECT_EQ(out.back(), '#') << "wrote past the length";
    out.pop_back();
    EXPECT_TRUE(out.ends_with(c.tail)) << c.bytes << ": " << out;
    unsigned small = length ? length - 1 : 0;
    if (length) {
      EXPECT_FALSE(Base64Encode(in.data(), static_cast<unsigned>(in.size()), out.data(), small));
    }
  }
}

// OpenSSL's block coder is the oracle: the same characters without the line breaks.
TEST(Base64, AgreesWithOpenSslAndRoundTrips) {
  std::mt19937 random(7);
  // The step 1 + n/16 covers every size from 0 to 15, then sparser sizes below 300. The fixed seed
  // makes each run repeat the same bytes.
  for (unsigned n = 0; n < 300; n += 1 + n / 16) {
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    unsigned length = 0;
    ASSERT_TRUE(Base64Encode(bytes.data(), n, nullptr, length));
    std::string ours(length, '\0');
    ASSERT_TRUE(Base64Encode(bytes.data(), n, ours.data(), length));

    // EVP_EncodeBlock writes four characters per started group of three bytes plus a NUL, and
    // returns the count without the NUL.
    std::string oracle(4 * ((n + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(oracle.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), int(n));
    oracle.resize(static_cast<size_t>(written));
    std::string joined;
    for (char c : ours) {
      if (c != '\r' && c != '\n') joined += c;
    }
    EXPECT_EQ(joined, oracle) << n;

    std::vector<uint8_t> back(n + 1);
    unsigned capacity = n;
    ASSERT_TRUE(Base64Decode(ours.data(), length, back.data(), capacity)) << n;
    EXPECT_EQ(capacity, n);
    EXPECT_EQ(std::string(back.begin(), back.begin() + n), bytes) << n;
  }
}

// Matches are found left to right without overlap, giving one piece more than there are matches.
// For example, "a:::b" on "::" gives "a" and ":b". An empty text is one empty piece, and an empty
// delimiter leaves the text whole.
TEST(SplitString, OnePieceMoreThanDelimiters) {
  struct Case {
    std::string text, delimiter;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a::b", "::", {"a", "b"}},
      {"a:b", "::", {"a:b"}},
      {"", "&", {""}},
      {"a&", "&", {"a", ""}},
      {"&&", "&", {"", "", ""}},
      {"Error=2&KeyCard=QQ==", "&", {"Error=2", "KeyCard=QQ=="}},
      {"KeyCard=QQ==", "=", {"KeyCard", "QQ", "", ""}},
      {"a:::b", "::", {"a", ":b"}},
      {"abc", "", {"abc"}},
  };
  for (const Case& c : cases) {
    StringVector v = SplitString(c.text, c.delimiter);
    EXPECT_EQ(v.pieces, c.pieces) << c.text << " at " << c.delimiter;
    EXPECT_EQ(v.GetCount(), static_cast<int>(c.pieces.size()));
  }
}

// GetAt returns an empty string for any index outside 0..count-1, negative ones included.
TEST(SplitString, GetAtOutsideThePiecesIsEmpty) {
  StringVector v = SplitString("a&b", "&");
  EXPECT_EQ(v.GetAt(1), "b");
  EXPECT_EQ(v.GetAt(2), "");
  EXPECT_EQ(v.GetAt(-1), "");
}

}  // namespace
