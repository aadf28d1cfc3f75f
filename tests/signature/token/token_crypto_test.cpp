#include <cstring>
#include <string>
#include <vector>

#include "signature/token/token_engines.h"
#include "tests/signature/token/fixture/token_fixture.h"

namespace {

const uint8_t kMd5Prefix[] = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                              0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
const uint8_t kSha256Prefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

std::vector<uint8_t> DigestInfo(const uint8_t* prefix, size_t prefixLength, size_t digestLength,
                                uint32_t seed) {
  std::vector<uint8_t> info(prefix, prefix + prefixLength);
  for (size_t i = 0; i < digestLength; ++i) {
    info.push_back(static_cast<uint8_t>(i < 4 ? seed >> (8 * i) : i * 7));
  }
  return info;
}

KeyHandle Handle(int engine, int kind, uint32_t serial) {
  KeyHandle h{};
  h.engine = static_cast<int16_t>(engine);
  h.kind = static_cast<int16_t>(kind);
  h.serial = serial;
  std::strcpy(h.userId, "DEALER");
  return h;
}

// One 1024-bit key pair (serial 500) on a SoftHSM2 token behind engine 2, and engine 0
// beside it.
class TokenCrypto : public TokenTest {
 protected:
  void SetUp() override {
    TokenTest::SetUp();
    if (IsSkipped()) return;
    InitToken("keys");
    PointModule("etpkcs11.dll", kSoftHsmModule);
    CryptoLibInit();
    ASSERT_EQ(Control(EtTokenEngine, CmdSetPin, kUserPin), 0);
    token_ = EngineRecordForTesting(EtTokenEngine);
    soft_ = EngineRecordForTesting(RsarefEngine);
    ASSERT_TRUE(soft_->ready);
    ASSERT_EQ(token_->CreateKeyPair(token_, &secret_, &public_, 1024), 0);
  }
  void TearDown() override {
    if (softPublic_.kind) EXPECT_EQ(CloseKey(&softPublic_), 0);
    TokenTest::TearDown();
  }
  // The token's public key, exported and opened in engine 0.
  KeyHandle& SoftPublic() {
    KeyMaterial material{};
    EXPECT_EQ(token_->ExportPublicMaterial(token_, &material, &public_), 0);
    EXPECT_EQ(material.bits, 1024);
    softPublic_ = Handle(RsarefEngine, KeyKindPublic, 500);
    EXPECT_EQ(soft_->LoadPublicKey(soft_, &material, &softPublic_), 0);
    return softPublic_;
  }
  int Sign(const std::vector<uint8_t>& info, uint8_t* out, int outMax = 256) {
    return token_->SignDigestInfo(token_, info.data(), static_cast<int>(info.size()), out,
                                  outMax, &secret_);
  }

  CryptoEngine* token_ = nullptr;
  CryptoEngine* soft_ = nullptr;
  KeyHandle secret_ = Handle(EtTokenEngine, KeyKindSecret, 500);
  KeyHandle public_ = Handle(EtTokenEngine, KeyKindPublic, 500);
  KeyHandle softPublic_{};
};

TEST_F(TokenCrypto, Md5AndSha256SignaturesVerifyInEngine0AndOnTheToken) {
  KeyHandle& soft = SoftPublic();
  const std::vector<uint8_t> infos[] = {DigestInfo(kMd5Prefix, sizeof(kMd5Prefix), 16, 1),
                                        DigestInfo(kSha256Prefix, sizeof(kSha256Prefix), 32, 2)};
  for (const std::vector<uint8_t>& info : infos) {
    SCOPED_TRACE(info.size());
    uint8_t signature[256];
    std::memset(signature, 0xEE, sizeof(signature));
    ASSERT_EQ(Sign(info, signature), 0);
    // Right-aligned: the 1024-bit signature fills the last 128 bytes.
    EXPECT_EQ(std::vector<uint8_t>(signature, signature + 128), std::vector<uint8_t>(128, 0));
    const int n = static_cast<int>(info.size());
    EXPECT_EQ(soft_->VerifyDigestInfo(soft_, signature, 256, info.data(), n, &soft), 0);
    EXPECT_EQ(token_->VerifyDigestInfo(token_, signature, 256, info.data(), n, &public_), 0);
    EXPECT_EQ(token_->VerifyDigestInfo(token_, signature + 128, 128, info.data(), n, &public_), 0);
    std::vector<uint8_t> other = info;
    other.back() ^= 1;
    EXPECT_EQ(token_->VerifyDigestInfo(token_, signature, 256, other.data(), n, &public_),
              ERR_BAD_SIGNATURE);
    EXPECT_EQ(soft_->VerifyDigestInfo(soft_, signature, 256, other.data(), n, &soft),
              ERR_BAD_SIGNATURE);
  }
}

TEST_F(TokenCrypto, ASignatureWithALeadingZeroByteStillVerifies) {
  KeyHandle& soft = SoftPublic();
  uint8_t signature[256];
  std::vector<uint8_t> info;
  bool found = false;
  for (uint32_t seed = 0; seed < 4000 && !found; ++seed) {
    info = DigestInfo(kSha256Prefix, sizeof(kSha256Prefix), 32, seed);
    ASSERT_EQ(Sign(info, signature), 0);
    found = signature[128] == 0;
  }
  ASSERT_TRUE(found) << "no signature with a leading zero byte";
  const int n = static_cast<int>(info.size());
  // The value as the library hands it on: its leading zeros gone, shorter than the key.
  int skip = 128;
  while (signature[skip] == 0) ++skip;
  EXPECT_EQ(token_->VerifyDigestInfo(token_, signature + skip, 256 - skip, info.data(), n,
                                     &public_),
            0);
  EXPECT_EQ(token_->VerifyDigestInfo(token_, signature, 256, info.data(), n, &public_), 0);
  EXPECT_EQ(soft_->VerifyDigestInfo(soft_, signature, 256, info.data(), n, &soft), 0);
}

TEST_F(TokenCrypto, ASignatureNeedsRoomAndTheSecretKey) {
  const std::vector<uint8_t> info = DigestInfo(kMd5Prefix, sizeof(kMd5Prefix), 16, 3);
  uint8_t signature[256];
  EXPECT_EQ(Sign(info, signature, 128), 0);
  EXPECT_EQ(Sign(info, signature, 127), ERR_SIGN_FAILED);
  EXPECT_EQ(Sign(info, signature, 0), ERR_NO_MEMORY);
  EXPECT_EQ(token_->SignDigestInfo(token_, info.data(), 34, signature, 256, &public_), ERR_BAD_KEY);
  KeyHandle other = Handle(EtTokenEngine, KeyKindSecret, 501);
  EXPECT_EQ(token_->SignDigestInfo(token_, info.data(), 34, signature, 256, &other), ERR_FILE_READ);
  ASSERT_EQ(Control(EtTokenEngine, CmdSetPin, "wrong"), 0);
  EXPECT_EQ(Sign(info, signature), ERR_WRONG_PHRASE);
}

TEST_F(TokenCrypto, Engine0EncryptionDecryptsOnTheTokenAndBack) {
  KeyHandle& soft = SoftPublic();
  const std::string message = "session key 0123456789";
  const auto* plain = reinterpret_cast<const uint8_t*>(message.data());
  const int length = static_cast<int>(message.size());

  uint8_t cipher[256];
  ASSERT_EQ(soft_->PublicEncrypt(soft_, plain, length, cipher, 256, &soft), 0);
  uint8_t out[256] = {};
  ASSERT_EQ(token_->PrivateDecrypt(token_, cipher, 256, out, 256, &secret_), length);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), message);

  // And back: the token encrypts to its own key and decrypts again.
  ASSERT_EQ(token_->PublicEncrypt(token_, plain, length, cipher, 256, &public_), 0);
  EXPECT_EQ(std::vector<uint8_t>(cipher, cipher + 128), std::vector<uint8_t>(128, 0));
  std::memset(out, 0, sizeof(out));
  ASSERT_EQ(token_->PrivateDecrypt(token_, cipher + 128, 128, out, 256, &secret_), length);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), message);
}

TEST_F(TokenCrypto, DecryptionKeepsToTheCallersBuffer) {
  const uint8_t plain[40] = {1, 2, 3};
  uint8_t cipher[256];
  ASSERT_EQ(token_->PublicEncrypt(token_, plain, 40, cipher, 256, &public_), 0);
  uint8_t out[64];
  std::memset(out, 0xAB, sizeof(out));
  EXPECT_EQ(token_->PrivateDecrypt(token_, cipher, 256, out, 39, &secret_), ERR_BAD_LENGTH);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 64), std::vector<uint8_t>(64, 0xAB));
  EXPECT_EQ(token_->PrivateDecrypt(token_, cipher, 256, out, 40, &secret_), 40);

  uint8_t garbage[128];
  std::memset(garbage, 0x5A, sizeof(garbage));
  EXPECT_EQ(token_->PrivateDecrypt(token_, garbage, 128, out, 64, &secret_), ERR_DECRYPT_FAILED);
  EXPECT_EQ(token_->PrivateDecrypt(token_, cipher, 0, out, 64, &secret_), ERR_NO_MEMORY);
  EXPECT_EQ(token_->PublicEncrypt(token_, plain, 40, cipher, 127, &public_), ERR_ENCRYPT_FAILED);
  EXPECT_EQ(token_->PrivateDecrypt(token_, cipher, 256, out, 64, &public_), ERR_BAD_KEY);
}

TEST_F(TokenCrypto, AnEngine0PublicKeyStoredOnTheTokenChecksEngine0Signatures) {
  KeyHandle softSecret = Handle(RsarefEngine, KeyKindSecret, 900);
  KeyHandle softPublic = Handle(RsarefEngine, KeyKindPublic, 900);
  ASSERT_EQ(soft_->CreateKeyPair(soft_, &softSecret, &softPublic, 1024), 0);
  KeyMaterial material{};
  ASSERT_EQ(soft_->ExportPublicMaterial(soft_, &material, &softPublic), 0);
  material.serial = 900;
  std::strcpy(material.userId, "PEER");
  ASSERT_EQ(token_->StorePublicKey(token_, &material), 0);

  KeyHandle stored = Handle(EtTokenEngine, KeyKindPublic, 900);
  KeyMaterial back{};
  ASSERT_EQ(token_->ExportPublicMaterial(token_, &back, &stored), 0);
  EXPECT_EQ(back.bits, material.bits);
  EXPECT_EQ(0, std::memcmp(back.n, material.n, sizeof(back.n)));
  EXPECT_EQ(0, std::memcmp(back.e, material.e, sizeof(back.e)));
  KeyMaterial byKey{};
  byKey.serial = 900;
  KeyHandle loaded = Handle(EtTokenEngine, KeyKindPublic, 900);
  ASSERT_EQ(token_->LoadPublicKey(token_, &byKey, &loaded), 0);
  EXPECT_STREQ(loaded.userId, "PEER");

  const std::vector<uint8_t> info = DigestInfo(kSha256Prefix, sizeof(kSha256Prefix), 32, 9);
  uint8_t signature[256];
  ASSERT_EQ(soft_->SignDigestInfo(soft_, info.data(), static_cast<int>(info.size()), signature,
                                  256, &softSecret),
            0);
  EXPECT_EQ(token_->VerifyDigestInfo(token_, signature, 256, info.data(),
                                     static_cast<int>(info.size()), &stored),
            0);
  EXPECT_EQ(CloseKey(&softSecret), 0);
  EXPECT_EQ(CloseKey(&softPublic), 0);
}

TEST_F(TokenCrypto, RandomBytesComeFromTheToken) {
  uint8_t a[32] = {}, b[32] = {};
  EXPECT_EQ(token_->RandomBytes(token_, a, 32), 32);
  EXPECT_EQ(token_->RandomBytes(token_, b, 32), 32);
  EXPECT_NE(0, std::memcmp(a, b, 32));
  EXPECT_EQ(token_->RandomBytes(token_, a, -1), 0);
}

}  // namespace
