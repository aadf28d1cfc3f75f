#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "keys_test_support.h"
#include "platform/files/files.h"
#include "signature/keys/key_document.h"
#include "signature/keys/key_operations.h"
#include "tests/support/temp_dir.h"

namespace {

class PublicKeyStoreTest : public KeyLibraryTest {
 protected:
  void SetUp() override {
    KeyLibraryTest::SetUp();
    LoadGolden(&secret, &pub);
    store = dir.file("pubkeys.key");
  }
  void TearDown() override {
    pub.serial = golden.number("serial");
    Close(secret);
    Close(pub);
    KeyLibraryTest::TearDown();
  }

  // The golden key's public document under another serial.
  std::string DocumentOf(uint32_t serial, KeyHandle* signer = nullptr) {
    const uint32_t saved = pub.serial;
    pub.serial = serial;
    char out[kKeyDocumentCapacity];
    int n = ExportPublicKey(out, sizeof(out), &pub, signer);
    pub.serial = saved;
    EXPECT_GT(n, 0);
    return std::string(out, static_cast<size_t>(n));
  }
  int Store(uint32_t serial, KeyHandle* signer = nullptr) {
    const uint32_t saved = pub.serial;
    pub.serial = serial;
    int rc = StorePublicKeyToFile(store.c_str(), &pub, signer);
    pub.serial = saved;
    return rc;
  }
  std::vector<uint32_t> SerialsInStore() {
    std::string text = ReadFileBytes(store);
    std::vector<uint32_t> serials;
    KeyDocumentInfo info{};
    for (int offset = 0, n; (n = ReadKeyDocument(text.data() + offset, static_cast<int>(text.size()) - offset, &info)) > 0;
         offset += n)
      serials.push_back(info.ownerSerial);
    return serials;
  }

  TempDir dir;
  std::string store;
  KeyHandle secret{}, pub{};
};

}  // namespace

TEST_F(PublicKeyStoreTest, AddsAndReplacesBySerial) {
  const std::string doc = DocumentOf(111);
  EXPECT_EQ(static_cast<int>(doc.size() + 2), Store(111));
  EXPECT_EQ(doc + "\r\n", ReadFileBytes(store));
  EXPECT_EQ(static_cast<int>(doc.size() + 2), Store(111)) << "replacing writes the whole file";
  EXPECT_EQ(doc + "\r\n", ReadFileBytes(store));
  EXPECT_EQ(static_cast<int>(doc.size() + 2), Store(222));
  EXPECT_EQ((std::vector<uint32_t>{111, 222}), SerialsInStore());

  // Certified by the secret key, as the program stores a user's own key.
  ASSERT_GT(Store(111, &secret), 0);
  EXPECT_EQ((std::vector<uint32_t>{111, 222}), SerialsInStore());
  KeyHandle opened{};
  EXPECT_EQ(0, OpenPublicKeyFromFile(RsarefEngine, store.c_str(), 111, &opened, &pub));
  Close(opened);
  EXPECT_EQ(ERR_BAD_SIGNATURE, OpenPublicKeyFromFile(RsarefEngine, store.c_str(), 222, &opened, &pub));
}

TEST_F(PublicKeyStoreTest, NeighboursKeepTheirBytes) {
  // Irregular spacing, an "NM" document of the same serial before the match, and two
  // matches: the last one is replaced, whatever its type, and nothing else changes.
  const std::string before = "\r\n  " + DocumentOf(1) + "\n\n";
  std::string nm = golden.text("nm_clear");
  KeyDocumentInfo info{};
  ASSERT_GT(ReadKeyDocument(nm.data(), static_cast<int>(nm.size()), &info), 0);
  info.ownerSerial = 5;
  char nmOut[kKeyDocumentCapacity];
  const int nmLength = WriteKeyDocument(nmOut, sizeof(nmOut), &info);
  ASSERT_GT(nmLength, 0);
  const std::string nmMatch = std::string(nmOut, static_cast<size_t>(nmLength)) + "\r\n";
  const std::string firstMatch = DocumentOf(5) + "\r\n";
  const std::string lastMatch = "\t" + DocumentOf(5) + "\n";
  const std::string after = DocumentOf(9) + "\r\n\r\ntrailing words that are no document";
  WriteFileBytes(store, before + nmMatch + firstMatch + lastMatch + after);

  const std::string replacement = DocumentOf(5, &secret);
  const std::string expected = before + nmMatch + firstMatch + replacement + "\r\n" + after;
  EXPECT_EQ(static_cast<int>(expected.size()), Store(5, &secret));
  EXPECT_EQ(expected, ReadFileBytes(store));
}

TEST_F(PublicKeyStoreTest, OnlyTheFirst8192BytesAreSearched) {
  const std::string doc = DocumentOf(7) + "\r\n";
  const std::string filler = DocumentOf(1) + "\r\n";
  // A store longer than the window whose match lies inside it keeps every later byte.
  std::string head = doc;
  std::string tail;
  while (head.size() + tail.size() < 9000) tail += filler;
  WriteFileBytes(store, head + tail);
  const std::string replacement = DocumentOf(7, &secret) + "\r\n";
  ASSERT_GT(Store(7, &secret), 0);
  EXPECT_EQ(replacement + tail, ReadFileBytes(store));

  // A key whose only document lies beyond the window is not found and is added again.
  std::string padding(8192, '\n');
  WriteFileBytes(store, padding + doc);
  KeyHandle opened{};
  EXPECT_EQ(ERR_KEY_NOT_FOUND, OpenPublicKeyFromFile(RsarefEngine, store.c_str(), 7, &opened, nullptr));
  EXPECT_EQ(static_cast<int>(doc.size()), Store(7));
  EXPECT_EQ(padding + doc + doc, ReadFileBytes(store));
}

// A failure at every step of updating the store (reading it, creating, writing,
// syncing, renaming, syncing the folder) is reported, and leaves the store as it was
// or wholly updated: never without the keys it held.
TEST_F(PublicKeyStoreTest, AFailureAtEveryStepKeepsTheStoreWhole) {
  const std::string original = DocumentOf(1) + "\r\n" + DocumentOf(5) + "\r\n";
  const std::string updated = original + DocumentOf(6) + "\r\n";
  long long n = 1;
  for (; n < 100; ++n) {
    WriteFileBytes(store, original);
    FileFailureSeam seam({.failAtStep = n});
    const int rc = Store(6);
    if (!seam.Triggered()) {
      EXPECT_GT(rc, 0);
      EXPECT_EQ(updated, ReadFileBytes(store));
      break;
    }
    EXPECT_LT(rc, 0) << "step " << n;
    const std::string now = ReadFileBytes(store);
    EXPECT_TRUE(now == original || now == updated) << "step " << n;
  }
  ASSERT_LT(n, 100) << "the store was never written";
  EXPECT_GE(n, 8);
}

TEST_F(PublicKeyStoreTest, FailuresLeaveTheStoreAsItWas) {
  const std::string original = DocumentOf(1) + "\r\n" + DocumentOf(5) + "\r\n";
  WriteFileBytes(store, original);
  struct stat before {};
  ASSERT_EQ(0, stat(store.c_str(), &before));

  for (size_t failAfter : {size_t{0}, size_t{100}, original.size()}) {
    SCOPED_TRACE(failAfter);
    WriteFailureSeam seam(failAfter);
    EXPECT_EQ(ERR_FILE_WRITE, Store(5, &secret));
    EXPECT_EQ(ERR_FILE_WRITE, Store(6, &secret));
    EXPECT_EQ(original, ReadFileBytes(store));
  }
  // An export that fails writes nothing.
  EXPECT_EQ(ERR_BAD_KEY, StorePublicKeyToFile(store.c_str(), &secret, nullptr));
  KeyHandle bad = pub;
  bad.serial = 100000000;
  EXPECT_EQ(ERR_BAD_ARGUMENT, StorePublicKeyToFile(store.c_str(), &bad, nullptr));
  EXPECT_EQ(original, ReadFileBytes(store));
  struct stat after {};
  ASSERT_EQ(0, stat(store.c_str(), &after));
  EXPECT_EQ(before.st_ino, after.st_ino) << "the file was never replaced";

  // Places that take no file.
  EXPECT_EQ(ERR_FILE_CREATE, StorePublicKeyToFile(dir.file("no/such/folder/pubkeys.key").c_str(), &pub, nullptr));
  EXPECT_EQ(ERR_FILE_CREATE, StorePublicKeyToFile(dir.str().c_str(), &pub, nullptr));
  EXPECT_EQ(ERR_FILE_CREATE, StorePublicKeyToFile((store + "/inside").c_str(), &pub, nullptr));
  // The key is exported before the file is looked at: its failure is the one reported.
  EXPECT_EQ(ERR_BAD_KEY, StorePublicKeyToFile(dir.str().c_str(), &secret, nullptr));
  EXPECT_EQ(ERR_BAD_KEY, StorePublicKeyToFile((store + "/inside").c_str(), &secret, nullptr));
}

TEST_F(PublicKeyStoreTest, NewStoreKeepsOrdinaryPermissions) {
  ASSERT_GT(Store(3), 0);
  struct stat st {};
  ASSERT_EQ(0, stat(store.c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_NE(0u, st.st_mode & S_IRUSR);
}
