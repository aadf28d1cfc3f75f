#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_engine.h"
#include "keys_test_support.h"
#include "signature/keys/key_document.h"
#include "signature/keys/key_operations.h"
#include "tests/support/temp_dir.h"

namespace {

class OpenKeysTest : public KeyLibraryTest {
 protected:
  // A handle full of leftovers, to see that failures leave it zero.
  static KeyHandle Junk() {
    KeyHandle key;
    std::memset(&key, 0x5A, sizeof(key));
    return key;
  }
  // Blank lines that push a document further into a file ("past" cases cut the last
  // characters of "END SIGNATURE" off the window).
  static std::string Padding(size_t count) { return std::string(count, '\n'); }

  TempDir dir;
};

}  // namespace

TEST_F(OpenKeysTest, OpensPublicKeysFromTexts) {
  KeyHandle plain{}, certified{};
  std::string text = golden.text("ns_plain");
  ASSERT_EQ(0, OpenPublicKey(RsarefEngine, text.c_str(), -1, 0, &plain, nullptr));
  EXPECT_EQ(RsarefEngine, plain.engine);
  EXPECT_EQ(KeyKindPublic, plain.kind);
  EXPECT_EQ(golden.number("serial"), plain.serial);
  EXPECT_STREQ("golden-owner", plain.userId);
  EXPECT_EQ(golden.number("created"), plain.created);
  EXPECT_EQ(0u, plain.flags & KeyFlagMarkerMatched) << "engine 0 writes the other seed";
  EXPECT_NE(nullptr, plain.engineData);
  EXPECT_EQ(1024, GetKeyBits(&plain));

  // Certified by itself, as "Public.iks" holds a user's key.
  std::string signedText = golden.text("ns_certified");
  EXPECT_EQ(0, OpenPublicKey(RsarefEngine, signedText.data(), static_cast<int>(signedText.size()),
                             golden.number("serial"), &certified, &plain));
  Close(certified);
  certified = Junk();
  EXPECT_EQ(ERR_BAD_SIGNATURE, OpenPublicKey(RsarefEngine, text.c_str(), -1, 0, &certified, &plain));
  EXPECT_TRUE(IsZeroHandle(certified));
  certified = Junk();
  EXPECT_EQ(ERR_KEY_NOT_FOUND, OpenPublicKey(RsarefEngine, text.c_str(), -1, 5, &certified, nullptr));
  EXPECT_TRUE(IsZeroHandle(certified));

  // The bare body: the identifier comes from its user-identifier packet.
  KeyDocumentInfo info{};
  ASSERT_GT(ReadKeyDocument(text.data(), static_cast<int>(text.size()), &info), 0);
  KeyHandle fromBody{};
  ASSERT_EQ(0, OpenPublicKeyFromBody(RsarefEngine, info.body, static_cast<int>(info.bodyLength), &fromBody));
  EXPECT_STREQ("golden-owner", fromBody.userId);
  EXPECT_EQ(golden.number("created"), fromBody.created);
  Close(fromBody);
  Close(plain);
}

TEST_F(OpenKeysTest, OpensSecretKeysWithTheirPhrase) {
  const std::string phrase = golden.text("phrase");
  std::string nm = golden.text("nm_protected");
  KeyHandle secret{};
  ASSERT_EQ(0, OpenSecretKey(RsarefEngine, nm.data(), static_cast<int>(nm.size()), phrase.c_str(), &secret));
  EXPECT_EQ(KeyKindSecret, secret.kind);
  EXPECT_EQ(golden.number("serial"), secret.serial);
  EXPECT_STREQ("golden-owner", secret.userId);
  EXPECT_EQ(0u, secret.created);
  EXPECT_EQ(1024, GetKeyBits(&secret));
  Close(secret);

  struct Case {
    const char* name;
    std::string text;
    const char* phrase;
    int expected;
  } cases[] = {
      {"another phrase", nm, "Kod-Fraza-8", ERR_WRONG_PHRASE},
      // One that the packet's 16-bit sum lets through: the engine would call the key bad.
      {"another phrase that passes the sum", nm, "Wrong-21162", ERR_WRONG_PHRASE},
      {"public document", golden.text("ns_plain"), phrase.c_str(), ERR_WRONG_DOC_TYPE},
      {"no document", "\r\n", phrase.c_str(), ERR_BAD_DOCUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    secret = Junk();
    EXPECT_EQ(c.expected, OpenSecretKey(RsarefEngine, c.text.data(), static_cast<int>(c.text.size()), c.phrase, &secret));
    EXPECT_TRUE(IsZeroHandle(secret));
  }
  KeyDocumentInfo info{};
  ASSERT_GT(ReadKeyDocument(nm.data(), static_cast<int>(nm.size()), &info), 0);
  ASSERT_EQ(0, OpenSecretKeyFromBody(RsarefEngine, info.body, static_cast<int>(info.bodyLength), phrase.c_str(), &secret));
  EXPECT_STREQ("golden-owner", secret.userId);
  Close(secret);
}

TEST_F(OpenKeysTest, FileReadersAndTheirWindows) {
  const std::string ns = golden.text("ns_plain") + "\r\n";
  const std::string nm = golden.text("nm_clear") + "\r\n";
  const uint32_t serial = golden.number("serial");
  WriteFileBytes(dir.file("empty"), "");
  WriteFileBytes(dir.file("ns"), ns);
  WriteFileBytes(dir.file("ns-at-8192"), Padding(8192 - ns.size()) + ns);
  WriteFileBytes(dir.file("ns-past-8192"), Padding(8192 - ns.size() + 3) + ns);
  WriteFileBytes(dir.file("nm"), nm);
  WriteFileBytes(dir.file("nm-at-4096"), Padding(4096 - nm.size()) + nm);
  WriteFileBytes(dir.file("nm-past-4096"), Padding(4096 - nm.size() + 3) + nm);
  struct Case {
    const char* file;
    int publicResult;
    int secretResult;
  } cases[] = {
      {"missing", ERR_FILE_OPEN, ERR_FILE_OPEN},
      {"", ERR_FILE_OPEN, ERR_FILE_OPEN},  // the folder itself
      {"empty", ERR_FILE_READ, ERR_FILE_READ},
      {"ns", 0, ERR_WRONG_DOC_TYPE},
      {"ns-at-8192", 0, ERR_BAD_DOCUMENT},
      {"ns-past-8192", ERR_KEY_NOT_FOUND, ERR_BAD_DOCUMENT},
      {"nm", ERR_KEY_NOT_FOUND, 0},
      {"nm-at-4096", ERR_KEY_NOT_FOUND, 0},
      {"nm-past-4096", ERR_KEY_NOT_FOUND, ERR_BAD_DOCUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = *c.file ? dir.file(c.file) : dir.str();
    KeyHandle key = Junk();
    EXPECT_EQ(c.publicResult, OpenPublicKeyFromFile(RsarefEngine, path.c_str(), serial, &key, nullptr));
    if (c.publicResult) {
      EXPECT_TRUE(IsZeroHandle(key));
    }
    Close(key);
    key = Junk();
    EXPECT_EQ(c.secretResult, OpenSecretKeyFromFile(RsarefEngine, path.c_str(), "", &key));
    if (c.secretResult) {
      EXPECT_TRUE(IsZeroHandle(key));
    }
    Close(key);
  }
}

TEST_F(OpenKeysTest, EntryChecksComeFirst) {
  const std::string ns = golden.text("ns_plain");
  const std::string nm = golden.text("nm_clear");
  KeyHandle key = Junk();
  EXPECT_EQ(ERR_BAD_ENGINE, OpenPublicKey(7, ns.c_str(), -1, 0, &key, nullptr));
  EXPECT_TRUE(IsZeroHandle(key));
  EXPECT_EQ(ERR_ENGINE_NOT_READY, OpenPublicKey(ReservedEngine, ns.c_str(), -1, 0, &key, nullptr));
  EXPECT_EQ(ERR_ENGINE_NOT_READY, OpenSecretKey(OpensslEngine, nm.c_str(), -1, "", &key));  // not started here
  KeyHandle certifier{};
  certifier.engine = 9;
  EXPECT_EQ(ERR_BAD_ENGINE, OpenPublicKey(RsarefEngine, ns.c_str(), -1, 0, &key, &certifier));
  certifier.engine = ReservedEngine;
  EXPECT_EQ(ERR_ENGINE_NOT_READY, OpenPublicKey(RsarefEngine, ns.c_str(), -1, 0, &key, &certifier));
  EXPECT_EQ(ERR_BAD_ARGUMENT, OpenPublicKey(RsarefEngine, nullptr, 0, 0, &key, nullptr));
  EXPECT_EQ(ERR_BAD_ARGUMENT, OpenSecretKey(RsarefEngine, nm.c_str(), -1, "", nullptr));

  // Engine 0 keeps no keys of its own.
  EXPECT_EQ(ERR_NOT_SUPPORTED, StorePublicKeyOnEngine(RsarefEngine, ns.c_str(), -1, 0, nullptr));
  EXPECT_EQ(ERR_NOT_SUPPORTED, StoreSecretKeyOnEngine(RsarefEngine, nm.c_str(), -1, ""));
  key = Junk();
  EXPECT_EQ(ERR_BAD_LENGTH, OpenPublicKeyBySerial(RsarefEngine, 5, &key));
  EXPECT_TRUE(IsZeroHandle(key));
  EXPECT_EQ(ERR_BAD_LENGTH, OpenSecretKeyBySerial(RsarefEngine, 5, &key));
  EXPECT_TRUE(IsZeroHandle(key));
}

TEST_F(OpenKeysTest, AFailedLoadIsReleasedAndZeroed) {
  InstallFakeEngine();
  g_fake.loadResult = ERR_BAD_KEY;
  const std::string ns = golden.text("ns_plain");
  const std::string nm = golden.text("nm_clear");
  KeyHandle key = Junk();
  EXPECT_EQ(ERR_BAD_KEY, OpenPublicKey(OpensslEngine, ns.c_str(), -1, 0, &key, nullptr));
  EXPECT_TRUE(IsZeroHandle(key));
  EXPECT_EQ(1, g_fake.frees);
  EXPECT_EQ(ERR_BAD_KEY, OpenSecretKey(OpensslEngine, nm.c_str(), -1, "", &key));
  EXPECT_TRUE(IsZeroHandle(key));
  EXPECT_EQ(2, g_fake.frees);
  EXPECT_EQ(ERR_BAD_KEY, OpenPublicKeyBySerial(OpensslEngine, 3, &key));
  EXPECT_EQ(3, g_fake.frees);
  // A load that works leaves the key open.
  g_fake.loadResult = 0;
  EXPECT_EQ(0, OpenPublicKeyBySerial(OpensslEngine, 3, &key));
  EXPECT_EQ(3u, key.serial);
  EXPECT_EQ(KeyKindPublic, key.kind);
  EXPECT_EQ(0, CloseKey(&key));
}
