#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <tomcrypt.h>

#include <string>
#include <vector>

#include "binding/anchor_cipher.h"
#include "binding/anchored_file.h"
#include "tests/binding/binding_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

// The padded plain text of an anchored text, as the format defines it: the text and
// one NUL, repeated from the start up to the next multiple of 32 above the length.
std::vector<uint8_t> Padded(const std::string& text) {
  size_t length = text.size() + 32 - text.size() % 32;
  std::string period = text + '\0';
  std::vector<uint8_t> plain(length);
  for (size_t i = 0; i < length; ++i) plain[i] = static_cast<uint8_t>(period[i % period.size()]);
  return plain;
}

// An independent anchored file: SHA-1 from OpenSSL, RC5-32/12 CBC from libtomcrypt.
std::string OracleAnchoredFile(const std::string& identity, const std::string& text) {
  uint8_t key[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const uint8_t*>(identity.data()), identity.size(), key);
  register_cipher(&rc5_desc);
  symmetric_CBC cbc;
  const uint8_t iv[8] = {};
  EXPECT_EQ(cbc_start(find_cipher("rc5"), iv, key, 20, 12, &cbc), CRYPT_OK);
  std::vector<uint8_t> plain = Padded(text);
  std::vector<uint8_t> cipher(plain.size());
  EXPECT_EQ(cbc_encrypt(plain.data(), cipher.data(), plain.size(), &cbc), CRYPT_OK);
  cbc_done(&cbc);
  std::string file = "HARDANCHOR\n";
  char digits[3];
  for (uint8_t b : cipher) {
    std::snprintf(digits, sizeof(digits), "%02x", b);
    file += digits;
  }
  return file + "\n";
}

std::string Decoded(const std::string& file) {
  std::vector<uint8_t> bytes(file.begin(), file.end());  // exact size for the sanitizers
  AnchoredFileText text = DecodeAnchoredFile(bytes.data(), bytes.size());
  return std::string(text.text.view());
}

class AnchoredFormat : public ::testing::Test {
 protected:
  ScopedIdentityCollector identity_{FixedIdentity(kTestIdentity)};
};

TEST_F(AnchoredFormat, GoldenFileOfAShortText) {
  std::string golden = ReadFileBytes(std::string(TROVAX_TEST_DATA) + "/anchored_abc.golden");
  ASSERT_EQ(golden.size(), 76u);
  EXPECT_EQ(golden, OracleAnchoredFile(kTestIdentity, "abc"));
  auto made = MakeAnchoredText("abc", -1);
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, golden);
  EXPECT_EQ(Decoded(golden), "abc");
}

TEST_F(AnchoredFormat, SizesFollowThePadding) {
  struct Case {
    size_t n;
    size_t plainLength;
  };
  const Case cases[] = {{0, 32}, {1, 32}, {31, 32}, {32, 64}, {33, 64}, {64, 96}, {1000, 1024}};
  for (const auto& c : cases) {
    std::string text;
    for (size_t i = 0; i < c.n; ++i) text.push_back(static_cast<char>('A' + i % 26));
    auto made = MakeAnchoredText(text.c_str(), static_cast<int>(text.size()));
    ASSERT_TRUE(made) << c.n;
    EXPECT_EQ(made->size(), 2 * c.plainLength + 12) << c.n;
    EXPECT_EQ(AnchorEncrypt(text.c_str(), static_cast<int>(text.size()), nullptr),
              static_cast<int>(2 * c.plainLength + 1));
    EXPECT_EQ(*made, OracleAnchoredFile(kTestIdentity, text)) << c.n;
    EXPECT_EQ(Decoded(*made), text) << c.n;
  }
}

TEST_F(AnchoredFormat, ReaderTable) {
  const std::string text = "-----BEGIN NM KEY-----\r\nbody of thirty-seven characters\r\n";
  const std::string file = OracleAnchoredFile(kTestIdentity, text);
  const std::string digits = file.substr(11, file.size() - 12);
  std::string upper = digits;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* what;
    std::string file;
    int wasAnchored;
    std::string text;
  };
  const Case cases[] = {
      {"as written", file, 1, text},
      {"upper-case digits", "HARDANCHOR\n" + upper + "\n", 1, text},
      {"CR LF line ends", "HARDANCHOR\r\n" + digits + "\r\n", 1, text},
      {"no final line feed", "HARDANCHOR\n" + digits, 1, text},
      {"junk behind the header and after the text", "HARDANCHOR junk\n" + digits + "\ntrailing\n", 1, text},
      // CBC deciphers a prefix of whole blocks to a prefix of the text.
      {"truncated to two blocks", "HARDANCHOR\n" + digits.substr(0, 32) + "\n", 1, text.substr(0, 16)},
      {"junk inside the digits ends them", "HARDANCHOR\n" + digits.substr(0, 16) + "zz" + digits.substr(18) + "\n",
       1, text.substr(0, 8)},
      {"header and two line feeds", "HARDANCHOR\n\n", 1, ""},
      {"header without a line feed", "HARDANCHOR" + digits, 1, ""},
      {"header alone", "HARDANCHOR", 1, ""},
      {"short file like the header", "HARDANCH", 0, "HARDANCH"},
      {"lower-case header is plain", "hardanchor\n" + digits + "\n", 0, "hardanchor\n" + digits + "\n"},
      {"plain key document", text, 0, text},
      {"empty", "", 0, ""},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes(c.file.begin(), c.file.end());
    AnchoredFileText read = DecodeAnchoredFile(bytes.data(), bytes.size());
    EXPECT_EQ(read.wasAnchored, c.wasAnchored) << c.what;
    EXPECT_EQ(std::string(read.text.view()), c.text) << c.what;
  }
}

TEST_F(AnchoredFormat, OddAndTruncatedDigitsStayInBounds) {
  const std::string text = "0123456789abcdef0123456789";
  const std::string digits = OracleAnchoredFile(kTestIdentity, text).substr(11, 64);
  // Every cut of the digits, odd ones and partial blocks among them, read from
  // exact-size buffers.
  for (size_t cut = 0; cut <= digits.size(); ++cut) {
    std::string file = "HARDANCHOR\n" + digits.substr(0, cut);
    std::vector<uint8_t> bytes(file.begin(), file.end());
    AnchoredFileText read = DecodeAnchoredFile(bytes.data(), bytes.size());
    EXPECT_EQ(read.wasAnchored, 1);
    EXPECT_LE(read.text.size(), cut / 2);
    // Cut at a block boundary (an odd digit dropped), the text read is a prefix.
    if ((cut / 2) % 8 == 0) {
      EXPECT_EQ(std::string(read.text.view()), text.substr(0, std::min<size_t>(cut / 2, text.size()))) << cut;
    }
    std::vector<char> hex(digits.begin(), digits.begin() + static_cast<long>(cut));
    std::vector<char> out(cut / 2 + 1);
    EXPECT_EQ(AnchorDecrypt(hex.data(), static_cast<int>(hex.size()), out.data()),
              static_cast<int>(read.text.size())) << cut;
  }
}

TEST_F(AnchoredFormat, AnotherComputerReadsRubbish) {
  auto made = MakeAnchoredText("-----BEGIN NM KEY-----", -1);
  ASSERT_TRUE(made);
  ScopedIdentityCollector other(FixedIdentity(kOtherIdentity));
  EXPECT_NE(Decoded(*made), "-----BEGIN NM KEY-----");
}

TEST_F(AnchoredFormat, WithoutIdentityNothingIsFormedAndAnchoredFilesReadEmpty) {
  auto made = MakeAnchoredText("abc", -1);
  ASSERT_TRUE(made);
  ScopedIdentityCollector none(NoIdentity());
  EXPECT_FALSE(MakeAnchoredText("abc", -1));
  EXPECT_EQ(AnchorEncrypt("abc", 3, nullptr), -1);
  char out[64];
  EXPECT_EQ(AnchorDecrypt(made->c_str() + 11, 64, out), -1);
  EXPECT_FALSE(AnchorDecryptToString(made->c_str() + 11, -1));
  std::vector<uint8_t> bytes(made->begin(), made->end());
  AnchoredFileText read = DecodeAnchoredFile(bytes.data(), bytes.size());
  EXPECT_EQ(read.wasAnchored, 1);
  EXPECT_TRUE(read.text.empty());
  EXPECT_EQ(Decoded("plain text"), "plain text");  // plain files need no identity
}

TEST_F(AnchoredFormat, DecryptToStringTakesTheTextsOwnLength) {
  auto made = MakeAnchoredText("phrase-protected key", -1);
  ASSERT_TRUE(made);
  std::string digits = made->substr(11, made->size() - 12);
  auto text = AnchorDecryptToString(digits.c_str(), -1);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->view(), "phrase-protected key");
}

}  // namespace
