#include "signature/keys/signatures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "keys_test_support.h"
#include "openssl_oracle.h"

namespace {

class SignaturesTest : public KeyLibraryTest {
 protected:
  void SetUp() override {
    KeyLibraryTest::SetUp();
    LoadGolden(&secret, &pub);
    oracle = RsaOf(golden.Material(5));
    modulusBytes = RSA_size(oracle.get());
  }
  void TearDown() override {
    Close(secret);
    Close(pub);
    KeyLibraryTest::TearDown();
  }

  // The bytes a signature covers: data, certified identifier, hashed part.
  Bytes SignedBytes(const Bytes& data, const char* userId, const SignatureRecord& record) {
    Bytes all = data;
    if (userId) all.insert(all.end(), userId, userId + std::strlen(userId));
    all.insert(all.end(), record.hashed, record.hashed + record.hashedLength);
    return all;
  }
  const uint8_t* Value(const SignatureRecord& record) {
    return record.value + kSignatureValueBytes - modulusBytes;
  }

  KeyHandle secret{}, pub{};
  RsaPtr oracle;
  int modulusBytes = 0;
  const Bytes data{'p', 'a', 'y', ' ', '4', '2'};
};

int g_verifyCalls = 0;
decltype(CryptoEngine::VerifyDigestInfo) g_realVerify = nullptr;
int CountingVerify(CryptoEngine* self, const uint8_t* s, int sl, const uint8_t* d, int dl, KeyHandle* k) {
  ++g_verifyCalls;
  return g_realVerify(self, s, sl, d, dl, k);
}

}  // namespace

TEST_F(SignaturesTest, MatchesTheGoldenSignature) {
  Bytes message = golden.bytes("data");
  char out[1024];
  int n = MakeSignature(message.data(), static_cast<int>(message.size()), &secret, out, sizeof(out),
                        nullptr, nullptr, Engine0(), HashTypeSha256);
  ASSERT_GT(n, 0);
  EXPECT_EQ(golden.text("data_signature"), std::string(out, static_cast<size_t>(n)));
  std::string text = golden.text("data_signature");
  EXPECT_EQ(0, CheckSignature(message.data(), static_cast<int>(message.size()), text.data(),
                              static_cast<int>(text.size()), &pub, nullptr, nullptr, Engine0()));
}

TEST_F(SignaturesTest, OpensslVerifiesOurSignatures) {
  struct Case {
    int hashType;
    const EVP_MD* md;
    int nid;
    const char* certified;
    int16_t hashId;
    size_t digestInfoLength;
  } cases[] = {
      {HashTypeMd5, EVP_md5(), NID_md5, "abc", HashIdMd5, 34},
      {HashTypeSha256, EVP_sha256(), NID_sha256, nullptr, HashIdSha256, 51},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hashType);
    SignatureRecord record{};
    ASSERT_EQ(0, MakeSignature(data.data(), static_cast<int>(data.size()), &secret, nullptr, 0,
                               c.certified, &record, Engine0(), c.hashType));
    EXPECT_EQ(c.certified ? SignatureKeyCertification : SignatureOverData, record.signatureClass);
    EXPECT_EQ(c.hashId, record.hashAlgorithm);
    EXPECT_EQ(golden.number("serial"), record.signerSerial);
    EXPECT_EQ(golden.number("now"), record.time);
    EXPECT_EQ(9, record.hashedLength);
    Bytes digest = Digest(c.md, SignedBytes(data, c.certified, record));
    EXPECT_EQ(0, std::memcmp(digest.data(), record.digestPrefix, 2));
    EXPECT_TRUE(OpensslVerify(c.nid, digest, Value(record), modulusBytes, oracle.get()));
    EXPECT_EQ(c.digestInfoLength, RecoverDigestInfo(Value(record), modulusBytes, oracle.get()).size());
    EXPECT_TRUE(IsZero(record.value, kSignatureValueBytes - modulusBytes));
  }
}

TEST_F(SignaturesTest, AcceptsOpensslSignatures) {
  struct Case {
    int16_t hashId;
    const EVP_MD* md;
    int nid;
  } cases[] = {{HashIdMd5, EVP_md5(), NID_md5}, {HashIdSha256, EVP_sha256(), NID_sha256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hashId);
    SignatureRecord record{};
    record.version = 3;
    record.signatureClass = SignatureOverData;
    record.signerSerial = 5;
    record.time = 1000;
    FillSignatureTrailer(&record);
    record.publicKeyAlgorithm = 1;
    record.hashAlgorithm = c.hashId;
    Bytes digest = Digest(c.md, SignedBytes(data, nullptr, record));
    Bytes value = OpensslSign(c.nid, digest, oracle.get());
    ASSERT_EQ(static_cast<size_t>(modulusBytes), value.size());
    std::memcpy(record.value + kSignatureValueBytes - value.size(), value.data(), value.size());
    std::memcpy(record.digestPrefix, digest.data(), 2);
    EXPECT_EQ(0, CheckSignature(data.data(), static_cast<int>(data.size()), nullptr, 0, &pub,
                                nullptr, &record, Engine0()));
    record.value[kSignatureValueBytes - 1] ^= 1;
    EXPECT_EQ(ERR_BAD_SIGNATURE, CheckSignature(data.data(), static_cast<int>(data.size()), nullptr,
                                                0, &pub, nullptr, &record, Engine0()));
  }
}

TEST_F(SignaturesTest, ChecksExactlyTheSignedBytes) {
  struct Case {
    int hashType;
    const char* certified;
    const char* checked;
    bool changeData;
    int expected;
  } cases[] = {
      {HashTypeMd5, "abc", "abc", false, 0},
      {HashTypeMd5, "abc", "abd", false, ERR_BAD_SIGNATURE},
      {HashTypeMd5, "abc", nullptr, false, ERR_BAD_SIGNATURE},
      {HashTypeMd5, nullptr, "abc", false, ERR_BAD_SIGNATURE},
      {HashTypeMd5, nullptr, nullptr, true, ERR_BAD_SIGNATURE},
      {HashTypeSha256, nullptr, nullptr, false, 0},
      {HashTypeSha256, "abc", "abc", true, ERR_BAD_SIGNATURE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hashType << " " << (c.certified ? c.certified : "-") << " "
                                    << (c.checked ? c.checked : "-") << " " << c.changeData);
    char text[1024];
    int n = MakeSignature(data.data(), static_cast<int>(data.size()), &secret, text, sizeof(text),
                          c.certified, nullptr, Engine0(), c.hashType);
    ASSERT_GT(n, 0);
    Bytes checked = data;
    if (c.changeData) checked[0] ^= 0x20;
    EXPECT_EQ(c.expected, CheckSignature(checked.data(), static_cast<int>(checked.size()), text, n,
                                         &pub, c.checked, nullptr, Engine0()));
  }
}

TEST_F(SignaturesTest, ChangedDataStopsAtTheDigestPrefix) {
  CryptoEngine counting = *Engine0();
  g_realVerify = counting.VerifyDigestInfo;
  counting.VerifyDigestInfo = CountingVerify;
  SignatureRecord record{};
  ASSERT_EQ(0, MakeSignature(data.data(), static_cast<int>(data.size()), &secret, nullptr, 0,
                             nullptr, &record, Engine0(), HashTypeSha256));
  g_verifyCalls = 0;
  EXPECT_EQ(0, CheckSignature(data.data(), static_cast<int>(data.size()), nullptr, 0, &pub, nullptr,
                              &record, &counting));
  EXPECT_EQ(1, g_verifyCalls);
  // Find a change whose digest prefix differs: the engine is then not asked.
  Bytes changed = data;
  for (uint8_t b = 0;; ++b) {
    changed[0] = b;
    if (Digest(EVP_sha256(), SignedBytes(changed, nullptr, record))[0] != record.digestPrefix[0]) break;
  }
  g_verifyCalls = 0;
  EXPECT_EQ(ERR_BAD_SIGNATURE, CheckSignature(changed.data(), static_cast<int>(changed.size()),
                                              nullptr, 0, &pub, nullptr, &record, &counting));
  EXPECT_EQ(0, g_verifyCalls);
}

TEST_F(SignaturesTest, RefusesWhatCannotBeChecked) {
  SignatureRecord empty{};
  EXPECT_EQ(ERR_BAD_ALGORITHM, CheckSignature(data.data(), 6, "", 0, &pub, nullptr, &empty, Engine0()));
  EXPECT_EQ(ERR_BAD_ALGORITHM, CheckSignature(data.data(), 6, nullptr, 0, &pub, nullptr, nullptr, Engine0()));
  EXPECT_EQ(ERR_BAD_ALGORITHM, MakeSignature(data.data(), 6, &secret, nullptr, 0, nullptr, nullptr,
                                             Engine0(), 3));

  // A caller's record whose hashed length its 32-byte field cannot hold.
  SignatureRecord record{};
  ASSERT_EQ(0, MakeSignature(data.data(), 6, &secret, nullptr, 0, nullptr, &record, Engine0(), HashTypeMd5));
  for (int16_t length : {int16_t{33}, int16_t{-1}, int16_t{0x7FFF}}) {
    record.hashedLength = length;
    EXPECT_EQ(ERR_BAD_PACKET, CheckSignature(data.data(), 6, nullptr, 0, &pub, nullptr, &record, Engine0()));
  }

  EXPECT_EQ(ERR_DECODE, CheckSignature(data.data(), 6, "not armour", 10, &pub, nullptr, nullptr, Engine0()));
  CryptoEngine noSlots{};
  EXPECT_EQ(ERR_NOT_SUPPORTED, MakeSignature(data.data(), 6, &secret, nullptr, 0, nullptr, nullptr, &noSlots, 1));
  EXPECT_EQ(ERR_NOT_SUPPORTED, CheckSignature(data.data(), 6, nullptr, 0, &pub, nullptr, &record, &noSlots));
  // The engine's own refusal passes through: a public handle cannot sign.
  EXPECT_EQ(ERR_BAD_KEY, MakeSignature(data.data(), 6, &pub, nullptr, 0, nullptr, nullptr, Engine0(), 1));
  char small[8];
  EXPECT_EQ(ERR_ENCODE, MakeSignature(data.data(), 6, &secret, small, sizeof(small), nullptr, nullptr, Engine0(), 1));
}

TEST(SignatureTrailerTest, FillsTheHashedPart) {
  FixedClock clock(0x01020304);
  SignatureRecord record{};
  record.signatureClass = 16;
  record.signerSerial = 0xA0B0C0D0;
  EXPECT_EQ(9, FillSignatureTrailer(&record));
  const uint8_t expected[] = {16, 0xA0, 0xB0, 0xC0, 0xD0, 1, 2, 3, 4};
  EXPECT_EQ(0, std::memcmp(expected, record.hashed, 9));
  record.time = 7;
  FillSignatureTrailer(&record);
  EXPECT_EQ(7, record.hashed[8]);
  uint8_t md5[16];
  Md5Digest(reinterpret_cast<const uint8_t*>("abc"), 3, md5);
  EXPECT_EQ(0x90, md5[0]);  // MD5("abc") = 900150983cd24fb0...
  EXPECT_EQ(0x01, md5[1]);
}
