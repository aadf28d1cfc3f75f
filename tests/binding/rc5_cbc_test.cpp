#include "binding/rc5_cbc.h"

#include <gtest/gtest.h>
#include <tomcrypt.h>

#include <string>
#include <vector>

#include "tests/binding/binding_test_support.h"

namespace {

struct Vector {
  const char* key;
  const char* iv;
  const char* plain;
  const char* cipher;
};

// The RC5-CBC vectors of RFC 2040, section 9, that use 12 rounds.
const Vector kRfc2040TwelveRounds[] = {
    {"00", "0102030405060708", "1020304050607080", "b2b3209db6594da4"},
    {"01020304", "0000000000000000", "ffffffffffffffff", "fc586f92f7080934"},
    {"0102030405060708", "0000000000000000", "ffffffffffffffff", "e493f1c1bb4d6e8c"},
    {"0102030405060708", "0102030405060708", "1020304050607080", "921f12485373b4f7"},
    {"01020304050607081020304050607080", "0102030405060708", "1020304050607080", "294ddb46b3278d60"},
    {"0102030405", "0000000000000000", "ffffffffffffffff", "97e0787837ed317f"},
};

TEST(Rc5Cbc, Rfc2040VectorsWithTwelveRounds) {
  for (const auto& v : kRfc2040TwelveRounds) {
    auto key = FromHex(v.key);
    auto iv = FromHex(v.iv);
    auto plain = FromHex(v.plain);
    Rc5Cbc cipher(key.data(), key.size(), 12);
    std::vector<uint8_t> out(plain.size());
    cipher.Encrypt(iv.data(), plain.data(), plain.size(), out.data());
    EXPECT_EQ(out, FromHex(v.cipher)) << v.key;
    std::vector<uint8_t> back(out.size());
    cipher.Decrypt(iv.data(), out.data(), out.size(), back.data());
    EXPECT_EQ(back, plain) << v.key;
  }
}

TEST(Rc5Cbc, RoundsAreThoseGivenNotTheLibraryDefault) {
  auto key = FromHex("0102030405060708");
  auto plain = FromHex("ffffffffffffffff");
  const uint8_t iv[8] = {};
  std::vector<uint8_t> out(8);
  Rc5Cbc(key.data(), key.size(), 16).Encrypt(iv, plain.data(), 8, out.data());
  EXPECT_NE(out, FromHex("e493f1c1bb4d6e8c"));
}

std::vector<uint8_t> TomcryptCbc(const std::vector<uint8_t>& key, const std::vector<uint8_t>& plain) {
  register_cipher(&rc5_desc);
  int index = find_cipher("rc5");
  EXPECT_GE(index, 0);
  const uint8_t iv[8] = {};
  symmetric_CBC cbc;
  EXPECT_EQ(cbc_start(index, iv, key.data(), static_cast<int>(key.size()), 12, &cbc), CRYPT_OK);
  std::vector<uint8_t> out(plain.size());
  EXPECT_EQ(cbc_encrypt(plain.data(), out.data(), plain.size(), &cbc), CRYPT_OK);
  cbc_done(&cbc);
  return out;
}

TEST(Rc5Cbc, TwentyByteKeyAgreesWithLibtomcrypt) {
  std::vector<uint8_t> key(20);
  for (int i = 0; i < 20; ++i) key[i] = static_cast<uint8_t>(0xA0 + i);
  std::string text = "anchored RC5 block test";
  std::vector<uint8_t> plain(text.begin(), text.end());
  plain.push_back(0);  // three whole blocks
  const uint8_t iv[8] = {};
  std::vector<uint8_t> ours(plain.size());
  Rc5Cbc(key.data(), key.size(), 12).Encrypt(iv, plain.data(), plain.size(), ours.data());
  EXPECT_EQ(ours, FromHex("10566f65efea708021acbe8f7a201fa1deca294f0590e820"));
  EXPECT_EQ(ours, TomcryptCbc(key, plain));

  // And a longer text of many blocks.
  std::vector<uint8_t> many(8 * 40);
  for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<uint8_t>(i * 7 + 1);
  std::vector<uint8_t> mine(many.size());
  Rc5Cbc(key.data(), key.size(), 12).Encrypt(iv, many.data(), many.size(), mine.data());
  EXPECT_EQ(mine, TomcryptCbc(key, many));
}

TEST(Rc5Cbc, PartialLastBlockIsZeroPaddedAndNeverReadPast) {
  std::vector<uint8_t> key(20, 0x5A);
  Rc5Cbc cipher(key.data(), key.size(), 12);
  const uint8_t iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Exact-size inputs, so the sanitizers see any read past them.
  std::vector<uint8_t> partial = Bytes("thirteen byte");
  std::vector<uint8_t> padded = partial;
  padded.resize(16, 0);

  std::vector<uint8_t> fromPartial(16), fromPadded(16);
  cipher.Encrypt(iv, partial.data(), partial.size(), fromPartial.data());
  cipher.Encrypt(iv, padded.data(), padded.size(), fromPadded.data());
  EXPECT_EQ(fromPartial, fromPadded);

  // Deciphering 13 bytes gives what deciphering them zero-padded gives, cut to 13.
  std::vector<uint8_t> cut(fromPadded.begin(), fromPadded.begin() + 13);
  std::vector<uint8_t> shortOut(13), fullOut(16);
  cipher.Decrypt(iv, cut.data(), cut.size(), shortOut.data());
  std::vector<uint8_t> cutPadded = cut;
  cutPadded.resize(16, 0);
  cipher.Decrypt(iv, cutPadded.data(), cutPadded.size(), fullOut.data());
  EXPECT_EQ(shortOut, std::vector<uint8_t>(fullOut.begin(), fullOut.begin() + 13));
  // The first whole block is unaffected by the cut.
  EXPECT_EQ(std::vector<uint8_t>(shortOut.begin(), shortOut.begin() + 8),
            std::vector<uint8_t>(partial.begin(), partial.begin() + 8));
}

}  // namespace
