#include "signature/frame/radix64.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

std::string Encode(const std::string& data) {
  std::vector<char> out(data.size() * 2 + 16);
  int n = Radix64Encode(reinterpret_cast<const uint8_t*>(data.data()), static_cast<int>(data.size()),
                        out.data(), static_cast<int>(out.size()));
  EXPECT_GE(n, 0);
  return n < 0 ? std::string() : std::string(out.data(), static_cast<size_t>(n));
}

// Decodes with a generous buffer; returns nullopt-like "!" marker on failure.
struct Decoded {
  int rc;
  std::string bytes;
};
Decoded Decode(const std::string& text, int capacity = 4096) {
  std::vector<uint8_t> out(static_cast<size_t>(capacity) + 1);
  int rc = Radix64Decode(text.data(), static_cast<int>(text.size()), out.data(), capacity);
  return {rc, rc > 0 ? std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(rc)) : ""};
}

TEST(Radix64Encode, ExamplesByteForByte) {
  EXPECT_EQ(Encode("abc"), "YWJj\r\n=uhx7");
  EXPECT_EQ(Encode(""), "=twTO");
  // RFC 4648 vectors for the body; the checksum line follows.
  EXPECT_EQ(Encode("f").substr(0, 6), "Zg==\r\n");
  EXPECT_EQ(Encode("fo").substr(0, 6), "Zm8=\r\n");
  EXPECT_EQ(Encode("foobar").substr(0, 10), "Zm9vYmFy\r\n");
}

TEST(Radix64Encode, LineBreaksAt64Characters) {
  std::string data48(48, 'x');
  std::string text48 = Encode(data48);
  ASSERT_EQ(text48.size(), 64u + 2 + 5);
  EXPECT_EQ(text48.substr(64, 3), "\r\n=");

  std::string text49 = Encode(std::string(49, 'x'));
  ASSERT_EQ(text49.size(), 64u + 2 + 4 + 2 + 5);
  EXPECT_EQ(text49.substr(66, 6), "eA==\r\n");
  EXPECT_EQ(text49[72], '=');
}

TEST(Radix64Encode, RefusesTooSmallOutputAndTerminates) {
  const std::string data = "abc";
  auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  char out[32];
  // "YWJj\r\n=uhx7" is 11 characters and needs 12 bytes with its NUL.
  for (int capacity = 1; capacity < 12; ++capacity) {
    EXPECT_EQ(Radix64Encode(bytes, 3, out, capacity), -1) << capacity;
  }
  std::fill(std::begin(out), std::end(out), 'Z');
  EXPECT_EQ(Radix64Encode(bytes, 3, out, 12), 11);
  EXPECT_EQ(out[11], '\0');
}

struct DecodeCase {
  const char* name;
  std::string text;
  int rc;               // expected result (bytes or -1)
  std::string bytes;    // expected bytes when rc > 0
};

TEST(Radix64Decode, ToleranceTable) {
  const DecodeCase cases[] = {
      {"as written", "YWJj\r\n=uhx7", 3, "abc"},
      {"LF only", "YWJj\n=uhx7", 3, "abc"},
      {"blanks at line ends", "YWJj  \t\r\n=uhx7  ", 3, "abc"},
      {"empty line before checksum", "YWJj\r\n\r\n=uhx7", 3, "abc"},
      {"blanks before checksum '='", "YWJj\r\n   =uhx7", 3, "abc"},
      {"text after checksum line", "YWJj\r\n=uhx7\r\nanything at all", 3, "abc"},
      {"lines of any length", "YW\nJj\n=uhx7", 3, "abc"},
      {"changed data character", "YWJk\r\n=uhx7", -1, ""},
      {"changed checksum character", "YWJj\r\n=uhx8", -1, ""},
      {"no checksum line", "YWJj\r\n", -1, ""},
      {"checksum with five characters", "YWJj\r\n=uhx7A", -1, ""},
      {"checksum with three characters", "YWJj\r\n=uhx", -1, ""},
      {"incomplete group", "YWJjY\r\n=uhx7", -1, ""},
      {"invalid character", "YW*j\r\n=uhx7", -1, ""},
      {"high byte", "YWJj\r\n=uhx7\x80", -1, ""},
      {"empty text", "", -1, ""},
      {"checksum of empty data alone", "=twTO", 0, ""},
  };
  for (const auto& c : cases) {
    Decoded d = Decode(c.text);
    EXPECT_EQ(d.rc, c.rc) << c.name;
    if (c.rc > 0) {
      EXPECT_EQ(d.bytes, c.bytes) << c.name;
    }
  }
}

TEST(Radix64Decode, AcceptsPaddedGroupsInsideALine) {
  std::string checksum = Encode("ff");
  checksum = checksum.substr(checksum.rfind('\n') + 1);
  Decoded d = Decode("Zg==Zg==\r\n" + checksum);
  EXPECT_EQ(d.rc, 2);
  EXPECT_EQ(d.bytes, "ff");
}

TEST(Radix64Decode, NegativeLengthReadsNulTerminatedText) {
  uint8_t out[8];
  EXPECT_EQ(Radix64Decode("YWJj\r\n=uhx7", -1, out, sizeof out), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "abc");
}

TEST(Radix64Decode, EveryGroupNeedsThreeBytesOfRoom) {
  std::string data(2046, '\x5a');
  std::string text = Encode(data);
  EXPECT_EQ(Decode(text, 2048).rc, 2046);
  EXPECT_EQ(Decode(Encode(std::string(2047, 'q')), 2048).rc, -1);
  // A last group of one byte still needs three bytes of room.
  EXPECT_EQ(Decode(Encode("a"), 2).rc, -1);
  EXPECT_EQ(Decode(Encode("a"), 3).rc, 1);
}

TEST(Radix64, RoundTripsEveryLengthUpTo200) {
  for (int length = 0; length <= 200; ++length) {
    std::string data;
    for (int i = 0; i < length; ++i) data.push_back(static_cast<char>(i * 37 + length));
    Decoded d = Decode(Encode(data));
    EXPECT_EQ(d.rc, length);
    EXPECT_EQ(d.bytes, data);
  }
}

// gpg's armour has the same base64 body lines (64 characters) and checksum line; only
// our line ends are CR LF and the checksum line ends the text.
TEST(Radix64, BodyAndChecksumMatchGpgEnarmor) {
  if (std::system("gpg --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "gpg is not installed; the cross-check against gpg --enarmor is skipped";
  }
  TempDir dir;
  for (int length = 0; length <= 200; ++length) {
    std::string data;
    for (int i = 0; i < length; ++i) data.push_back(static_cast<char>((i * 131 + length * 7) & 0xFF));
    std::string in = dir.file("in.bin");
    std::string outPath = dir.file("in.asc");
    WriteFileBytes(in, data);
    std::string cmd = "gpg --homedir " + dir.str() + " --batch --yes --no-options --enarmor -o " + outPath +
                      " " + in + " 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string gpg = ReadFileBytes(outPath);
    // Body: after the blank line that ends the header, up to the "-----END" line.
    size_t start = gpg.find("\n\n");
    size_t end = gpg.find("-----END");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    std::string body = gpg.substr(start + 2, end - start - 2);
    std::string expected;
    for (char ch : body) {
      if (ch == '\n') expected += "\r\n";
      else expected += ch;
    }
    expected.resize(expected.size() - 2);  // no line end after the checksum line
    EXPECT_EQ(Encode(data), expected) << "length " << length;
  }
}

}  // namespace
