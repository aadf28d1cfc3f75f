#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "signature/frame/library.h"
#include "signature/keys/key_operations.h"
#include "signature/keys/signatures.h"
#include "signature/rsa/rsaref_engine.h"
#include "tests/signature/keys/keys_test_support.h"
#include "tests/signature/keys/openssl_oracle.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr uint32_t kSerial = 20240001;
constexpr char kUserId[] = "dealer-0001";
constexpr char kPhrase[] = "Kod\xe0-Fraza-7";  // windows-1251 bytes

class EndToEndTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    static const EngineSetup kEngines[] = {{RsarefEngine, InitRsarefEngine, DoneRsarefEngine}};
    CryptoLibInitWith(kEngines);
    const uint8_t seed[16] = {static_cast<uint8_t>(GetParam() >> 8), 7, 7};
    SeedRsarefPoolForTesting(seed, sizeof(seed));
  }
  void TearDown() override { CryptoLibDone(); }

  std::string File(const char* name) { return dir.file(name); }
  void Close(KeyHandle& key) {
    if (key.kind) {
      EXPECT_EQ(0, CloseKey(&key));
    }
  }

  TempDir dir;
};

}  // namespace

TEST_P(EndToEndTest, CardToKeyFilesAndBack) {
  const int bits = GetParam();
  ASSERT_GT(StoreKeyCardToFile(File("dealer-0001.dat").c_str(), kUserId, kSerial), 0);

  // Generate and write the three files as the program does.
  KeyHandle secret{}, pub{};
  ASSERT_EQ(0, GenerateKeyPairFromCardFile(RsarefEngine, File("dealer-0001.dat").c_str(), &secret, &pub, bits));
  EXPECT_EQ(bits, GetKeyBits(&secret));
  EXPECT_EQ(kSerial, pub.serial);
  EXPECT_STREQ(kUserId, pub.userId);
  ASSERT_GT(StoreSecretKeyToFile(File("secret.key").c_str(), kPhrase, &secret), 0);
  ASSERT_GT(StorePublicKeyToFile(File("Public.iks").c_str(), &pub, &secret), 0);
  ASSERT_GT(StorePublicKeyToFile(File("pubkeys.key").c_str(), &pub, &secret), 0);

  // OpenSSL accepts the secret material the engine exports.
  KeyMaterial material{};
  ASSERT_EQ(0, EngineRecordForTesting(RsarefEngine)->ExportSecretMaterial(
                   EngineRecordForTesting(RsarefEngine), &material, &secret));
  material.tag = 5;
  EXPECT_EQ(bits, material.bits);
  EXPECT_TRUE(OpensslAcceptsKey(material));
  Close(secret);
  Close(pub);

  struct stat st {};
  ASSERT_EQ(0, stat(File("secret.key").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);

  // Reopen with the phrase, and not with another.
  KeyHandle reopened{};
  EXPECT_EQ(ERR_WRONG_PHRASE, OpenSecretKeyFromFile(RsarefEngine, File("secret.key").c_str(), "Kod-Fraza-8", &reopened));
  ASSERT_EQ(0, OpenSecretKeyFromFile(RsarefEngine, File("secret.key").c_str(), kPhrase, &reopened));
  EXPECT_EQ(kSerial, reopened.serial);

  // The key from "Public.iks" certifies the one in "pubkeys.key".
  KeyHandle iks{}, stored{};
  ASSERT_EQ(0, OpenPublicKeyFromFile(RsarefEngine, File("Public.iks").c_str(), kSerial, &iks, nullptr));
  ASSERT_EQ(0, OpenPublicKeyFromFile(RsarefEngine, File("pubkeys.key").c_str(), kSerial, &stored, &iks));
  EXPECT_STREQ(kUserId, stored.userId);

  const uint8_t data[] = "Payment order 1";
  for (int hashType : {HashTypeMd5, HashTypeSha256}) {
    SCOPED_TRACE(hashType);
    char text[1024];
    SignatureRecord record{};
    int n = MakeSignature(data, sizeof(data), &reopened, text, sizeof(text), nullptr, &record,
                          EngineRecordForTesting(RsarefEngine), hashType);
    ASSERT_GT(n, 0);
    EXPECT_EQ(0, CheckSignature(data, sizeof(data), text, n, &stored, nullptr, nullptr,
                                EngineRecordForTesting(RsarefEngine)));
    EXPECT_EQ(ERR_BAD_SIGNATURE, CheckSignature(data, sizeof(data) - 1, text, n, &stored, nullptr,
                                                nullptr, EngineRecordForTesting(RsarefEngine)));
    // And OpenSSL agrees, with the public key as stored.
    KeyMaterial publicMaterial{};
    ASSERT_EQ(0, EngineRecordForTesting(RsarefEngine)->ExportPublicMaterial(
                     EngineRecordForTesting(RsarefEngine), &publicMaterial, &stored));
    RsaPtr rsa = RsaOf(publicMaterial);
    Bytes signedBytes(data, data + sizeof(data));
    signedBytes.insert(signedBytes.end(), record.hashed, record.hashed + record.hashedLength);
    const bool md5 = hashType == HashTypeMd5;
    EXPECT_TRUE(OpensslVerify(md5 ? NID_md5 : NID_sha256, Digest(md5 ? EVP_md5() : EVP_sha256(), signedBytes),
                              record.value + kSignatureValueBytes - bits / 8, bits / 8, rsa.get()));
  }
  Close(reopened);
  Close(iks);
  Close(stored);
}

INSTANTIATE_TEST_SUITE_P(KeySizes, EndToEndTest, ::testing::Values(1024, 2048),
                         [](const auto& info) { return std::to_string(info.param) + "Bits"; });
