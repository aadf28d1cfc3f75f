#include "signature/codec/phrase_key.h"

#include <gtest/gtest.h>

#include "tests/signature/codec/codec_test_support.h"

namespace {

TEST(PhraseKey, IsTheMd5OfThePhraseBytes) {
  const struct {
    const char* phrase;
    const char* md5;
  } cases[] = {
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
  };
  for (const auto& c : cases) {
    PhraseKey key;
    ASSERT_TRUE(DerivePhraseKey(c.phrase, &key));
    EXPECT_EQ(ToHex(key.bytes, 16), c.md5) << c.phrase;
  }
}

TEST(PhraseKey, NullOrEmptyMeansNoProtection) {
  PhraseKey key;
  EXPECT_FALSE(DerivePhraseKey(nullptr, &key));
  EXPECT_FALSE(DerivePhraseKey("", &key));
  EXPECT_EQ(ToHex(key.bytes, 16), std::string(32, '0'));
}

}  // namespace
