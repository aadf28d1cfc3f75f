#include "signature/codec/idea_cfb.h"

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "tests/signature/codec/codec_test_support.h"

namespace {

const Bytes kKey = FromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");

Bytes Text(size_t length) {
  Bytes text(length);
  std::iota(text.begin(), text.end(), static_cast<uint8_t>(0x21));
  return text;
}

// Enciphers (or deciphers) `in` in the given pieces, resynchronising after each piece
// when asked.
Bytes RunInPieces(const Bytes& in, const std::vector<size_t>& pieces, bool encrypt, bool resync) {
  IdeaCfb c;
  IdeaCfbStart(&c, kKey.data());
  Bytes out(in.size());
  size_t at = 0;
  for (size_t piece : pieces) {
    int n = static_cast<int>(piece);
    if (encrypt) {
      IdeaCfbEncrypt(&c, in.data() + at, out.data() + at, n);
    } else {
      IdeaCfbDecrypt(&c, in.data() + at, out.data() + at, n);
    }
    at += piece;
    if (resync) IdeaCfbResync(&c);
  }
  return out;
}

TEST(IdeaCfb, AnySplitGivesTheSameStream) {
  const Bytes text = Text(29);
  const Bytes whole = RunInPieces(text, {text.size()}, true, false);
  for (size_t first = 0; first <= text.size(); ++first) {
    for (size_t second = 0; first + second <= text.size(); ++second) {
      std::vector<size_t> pieces = {first, second, text.size() - first - second};
      EXPECT_EQ(RunInPieces(text, pieces, true, false), whole) << first << "+" << second;
      EXPECT_EQ(RunInPieces(whole, pieces, false, false), text) << first << "+" << second;
    }
  }
  // The case of the byte layout: 3 then 10 bytes equal 13 at once.
  const Bytes thirteen(text.begin(), text.begin() + 13);
  EXPECT_EQ(RunInPieces(thirteen, {3, 10}, true, false), RunInPieces(thirteen, {13}, true, false));
}

TEST(IdeaCfb, ResyncAlignsTheRegisterToTheLastCiphertext) {
  IdeaCfb c;
  std::memset(c.previous, 0x77, sizeof(c.previous));
  IdeaCfbStart(&c, kKey.data());
  const uint8_t in[3] = {'a', 'b', 'c'};
  uint8_t out[3];
  IdeaCfbEncrypt(&c, in, out, 3);
  EXPECT_EQ(c.unusedBytes, 5u);
  IdeaCfbResync(&c);
  EXPECT_EQ(c.unusedBytes, 0u);
  const uint8_t expected[8] = {0, 0, 0, 0, 0, out[0], out[1], out[2]};
  EXPECT_EQ(Bytes(c.registerBlock, c.registerBlock + 8), Bytes(expected, expected + 8));

  // At a block boundary it changes nothing.
  const uint8_t more[8] = {'d', 'e', 'f', 'g', 'h', 'i', 'j', 'k'};
  uint8_t block[8];
  IdeaCfbEncrypt(&c, more, block, 3);
  IdeaCfbEncrypt(&c, more, block, 5);
  Bytes before(c.registerBlock, c.registerBlock + 8);
  IdeaCfbResync(&c);
  EXPECT_EQ(Bytes(c.registerBlock, c.registerBlock + 8), before);
}

TEST(IdeaCfb, ResyncAtTheSamePointsRestoresTheText) {
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    std::vector<size_t> pieces;
    size_t total = 0;
    for (int i = 0; i < 6; ++i) {
      pieces.push_back(random() % 20);
      total += pieces.back();
    }
    const Bytes text = Text(total);
    Bytes cipher = RunInPieces(text, pieces, true, true);
    EXPECT_EQ(RunInPieces(cipher, pieces, false, true), text);
    if (total > 0) {
      EXPECT_NE(cipher, text);
    }
  }
}

TEST(IdeaCfb, StartSetIvAndClear) {
  IdeaCfb a;
  IdeaCfbStart(&a, kKey.data());
  const uint8_t iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  IdeaCfbSetIv(&a, iv);
  EXPECT_EQ(Bytes(a.registerBlock, a.registerBlock + 8), Bytes(iv, iv + 8));
  IdeaCfbSetIv(&a, nullptr);
  EXPECT_EQ(Bytes(a.registerBlock, a.registerBlock + 8), Bytes(8, 0));
  IdeaCfbClear(&a);
  const auto* raw = reinterpret_cast<const uint8_t*>(&a);
  EXPECT_EQ(std::count(raw, raw + sizeof(a), 0), static_cast<long>(sizeof(a)));
}

// libgcrypt's CFB mode with sync enabled is the same OpenPGP stream: an independent
// oracle for pieces, resynchronisation and the block cipher together.
class GcryptOracle {
 public:
  GcryptOracle() {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    available_ = gcry_cipher_test_algo(GCRY_CIPHER_IDEA) == 0 &&
                 gcry_cipher_open(&handle_, GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_CFB,
                                  GCRY_CIPHER_ENABLE_SYNC) == 0;
  }
  ~GcryptOracle() {
    if (handle_) gcry_cipher_close(handle_);
  }
  bool available() const { return available_; }

  Bytes Run(const Bytes& in, const std::vector<size_t>& pieces, bool encrypt) {
    const uint8_t zero[8] = {};
    gcry_cipher_setkey(handle_, kKey.data(), kKey.size());
    gcry_cipher_setiv(handle_, zero, 8);
    Bytes out(in.size());
    size_t at = 0;
    for (size_t piece : pieces) {
      if (encrypt) {
        gcry_cipher_encrypt(handle_, out.data() + at, piece, in.data() + at, piece);
      } else {
        gcry_cipher_decrypt(handle_, out.data() + at, piece, in.data() + at, piece);
      }
      at += piece;
      gcry_cipher_sync(handle_);
    }
    return out;
  }

 private:
  gcry_cipher_hd_t handle_ = nullptr;
  bool available_ = false;
};

TEST(IdeaCfb, AgreesWithLibgcrypt) {
  GcryptOracle oracle;
  if (!oracle.available()) GTEST_SKIP() << "this libgcrypt has no IDEA; cross-check skipped";
  std::mt19937 random(11);
  for (int round = 0; round < 100; ++round) {
    std::vector<size_t> pieces;
    size_t total = 0;
    for (int i = 0; i < 5; ++i) {
      pieces.push_back(random() % (round < 50 ? 12 : 300));
      total += pieces.back();
    }
    const Bytes text = Text(total);
    Bytes ours = RunInPieces(text, pieces, true, true);
    ASSERT_EQ(ours, oracle.Run(text, pieces, true)) << "round " << round;
    ASSERT_EQ(RunInPieces(ours, pieces, false, true), oracle.Run(ours, pieces, false));
  }
}

}  // namespace
