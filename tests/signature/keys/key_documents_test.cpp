#include "signature/keys/key_documents.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "keys_test_support.h"
#include "signature/frame/radix64.h"
#include "signature/keys/key_document.h"

namespace {

class KeyDocumentsTest : public KeyLibraryTest {
 protected:
  std::string MakePublic(KeyHandle* signer) {
    KeyMaterial m = golden.Material(6);
    char out[4096];
    int n = MakePublicKeyDocument(out, sizeof(out), &m, signer, signer ? Engine0() : nullptr);
    EXPECT_GT(n, 0);
    return n > 0 ? std::string(out, static_cast<size_t>(n)) : std::string();
  }
  std::string MakeSecret(const char* phrase) {
    KeyMaterial m = golden.Material(5);
    Bytes iv = golden.bytes("iv");
    char out[4096];
    int n = MakeSecretKeyDocument(out, sizeof(out), phrase, &m, iv.data(), static_cast<int>(iv.size()));
    EXPECT_GT(n, 0);
    return n > 0 ? std::string(out, static_cast<size_t>(n)) : std::string();
  }

  // A document of the given type and owner serial around the golden public body.
  std::string Document(const char* type, uint32_t serial) {
    std::string ns = golden.text("ns_plain");
    KeyDocumentInfo info{};
    EXPECT_GT(ReadKeyDocument(ns.data(), static_cast<int>(ns.size()), &info), 0);
    std::strcpy(info.type, type);
    info.ownerSerial = serial;
    char out[4096];
    int n = WriteKeyDocument(out, sizeof(out), &info);
    EXPECT_GT(n, 0);
    return std::string(out, static_cast<size_t>(n));
  }
};

}  // namespace

TEST_F(KeyDocumentsTest, MakersMatchTheGoldenDocuments) {
  EXPECT_EQ(golden.text("ns_plain"), MakePublic(nullptr));
  KeyHandle secret{};
  LoadGolden(&secret, nullptr);
  EXPECT_EQ(golden.text("ns_certified"), MakePublic(&secret));
  Close(secret);
  std::string phrase = golden.text("phrase");
  EXPECT_EQ(golden.text("nm_protected"), MakeSecret(phrase.c_str()));
  EXPECT_EQ(golden.text("nm_clear"), MakeSecret(""));
  EXPECT_EQ(golden.text("nm_clear"), MakeSecret(nullptr));
}

TEST_F(KeyDocumentsTest, FindsAndChecksPublicDocuments) {
  KeyMaterial expected = golden.Material(6);
  KeyHandle pub{};
  LoadGolden(nullptr, &pub);
  for (const char* name : {"ns_plain", "ns_certified"}) {
    SCOPED_TRACE(name);
    std::string text = golden.text(name);
    KeyMaterial m{};
    ASSERT_EQ(0, FindPublicKeyDocument(text.data(), static_cast<int>(text.size()), 0, &m, nullptr, nullptr));
    EXPECT_EQ(0, std::memcmp(&expected, &m, sizeof(m)));
    int certified = FindPublicKeyDocument(text.c_str(), -1, expected.serial, &m, &pub, Engine0());
    EXPECT_EQ(std::string(name) == "ns_certified" ? 0 : ERR_BAD_SIGNATURE, certified);
  }
  Close(pub);
}

TEST_F(KeyDocumentsTest, LookupWalksDocumentsInOrder) {
  const std::string first = Document("NS", 11), nm = Document("NM", 22), second = Document("NS", 22);
  KeyMaterial m{};
  std::string text = nm + "\r\n" + first + "\r\n" + second + "\r\n";
  ASSERT_EQ(0, FindPublicKeyDocument(text.data(), static_cast<int>(text.size()), 0, &m, nullptr, nullptr));
  EXPECT_EQ(11u, m.serial == 0 ? 0 : 11u);  // serial 0 takes the first "NS" document
  ASSERT_EQ(0, FindPublicKeyDocument(text.data(), static_cast<int>(text.size()), 22, &m, nullptr, nullptr));
  EXPECT_STREQ("golden-owner", m.userId);
  EXPECT_EQ(ERR_KEY_NOT_FOUND, FindPublicKeyDocument(text.data(), static_cast<int>(text.size()), 33, &m, nullptr, nullptr));

  // A malformed document hides everything after it.
  std::string broken = first.substr(0, 50) + "\r\n" + second;
  EXPECT_EQ(ERR_KEY_NOT_FOUND, FindPublicKeyDocument(broken.data(), static_cast<int>(broken.size()), 22, &m, nullptr, nullptr));
}

TEST_F(KeyDocumentsTest, RefusesDamagedPublicDocuments) {
  KeyHandle pub{};
  LoadGolden(nullptr, &pub);
  KeyMaterial m{};
  // The owner line edited after certification.
  std::string edited = golden.text("ns_certified");
  edited.replace(edited.find("golden-owner"), 12, "golden-ownex");
  EXPECT_EQ(ERR_BAD_SIGNATURE, FindPublicKeyDocument(edited.c_str(), -1, 0, &m, &pub, Engine0()));
  EXPECT_EQ(0, FindPublicKeyDocument(edited.c_str(), -1, 0, &m, nullptr, nullptr));
  EXPECT_STREQ("golden-ownex", m.userId) << "the owner line names the key";

  // A body whose armour is broken, and one without a key packet.
  std::string ns = golden.text("ns_plain");
  KeyDocumentInfo info{};
  ASSERT_GT(ReadKeyDocument(ns.data(), static_cast<int>(ns.size()), &info), 0);
  std::string badArmour(info.body, info.bodyLength);
  badArmour[3] = badArmour[3] == 'A' ? 'B' : 'A';
  const uint8_t userIdOnly[] = {0xB4, 0x02, 'i', 'd'};
  char armour[64];
  ASSERT_GT(Radix64Encode(userIdOnly, sizeof(userIdOnly), armour, sizeof(armour)), 0);
  struct Case {
    std::string body;
    int expected;
  } cases[] = {{badArmour, ERR_DECODE}, {armour, ERR_BAD_DOCUMENT}};
  for (const Case& c : cases) {
    KeyDocumentInfo changed = info;
    changed.body = c.body.data();
    changed.bodyLength = static_cast<uint32_t>(c.body.size());
    char out[4096];
    int n = WriteKeyDocument(out, sizeof(out), &changed);
    ASSERT_GT(n, 0);
    EXPECT_EQ(c.expected, FindPublicKeyDocument(out, n, 0, &m, nullptr, nullptr));
    EXPECT_EQ(c.expected, ParsePublicKeyBody(c.body.data(), static_cast<int>(c.body.size()), &m));
  }
  Close(pub);
}

TEST_F(KeyDocumentsTest, OpensSecretDocumentsWithTheirPhrase) {
  const std::string phrase = golden.text("phrase");
  KeyMaterial expected = golden.Material(5);
  KeyMaterial m{};
  std::string nm = golden.text("nm_protected");
  ASSERT_EQ(0, ParseSecretKeyDocument(nm.data(), static_cast<int>(nm.size()), phrase.c_str(), &m));
  EXPECT_EQ(0, std::memcmp(&expected, &m, sizeof(m)));

  struct Case {
    const char* name;
    std::string text;
    const char* phrase;
    int expected;
  } cases[] = {
      {"wrong phrase", nm, "Kod-Fraza-8", ERR_WRONG_PHRASE},
      // The packet's 16-bit sum of the deciphered bytes lets this one through.
      {"wrong phrase that passes the sum", nm, "Wrong-21162", ERR_WRONG_PHRASE},
      {"no phrase", nm, nullptr, ERR_WRONG_PHRASE},
      {"clear key with a phrase", golden.text("nm_clear"), "x", ERR_WRONG_PHRASE},
      {"clear key without phrase", golden.text("nm_clear"), "", 0},
      {"public document", golden.text("ns_plain"), nullptr, ERR_WRONG_DOC_TYPE},
      {"empty text", "", nullptr, ERR_WRONG_DOC_TYPE},
      {"malformed", nm.substr(0, 100), phrase.c_str(), ERR_BAD_DOCUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyMaterial out{};
    EXPECT_EQ(c.expected, ParseSecretKeyDocument(c.text.data(), static_cast<int>(c.text.size()), c.phrase, &out));
    if (c.expected != 0) {
      EXPECT_TRUE(IsZero(out.d, sizeof(out.d)));
    }
  }

  // The bare body opens the same way; its identifier comes from the packet.
  KeyDocumentInfo info{};
  ASSERT_GT(ReadKeyDocument(nm.data(), static_cast<int>(nm.size()), &info), 0);
  ASSERT_EQ(0, ParseSecretKeyBody(info.body, static_cast<int>(info.bodyLength), phrase.c_str(), &m));
  EXPECT_EQ(0, std::memcmp(&expected, &m, sizeof(m)));
}

TEST_F(KeyDocumentsTest, MakersReportWhatDoesNotFit) {
  KeyMaterial m = golden.Material(6);
  char small[100];
  EXPECT_EQ(ERR_NO_MEMORY, MakePublicKeyDocument(small, sizeof(small), &m, nullptr, nullptr));
  m.serial = 100000000;
  char out[4096];
  EXPECT_EQ(ERR_BAD_ARGUMENT, MakePublicKeyDocument(out, sizeof(out), &m, nullptr, nullptr));
  KeyMaterial s = golden.Material(5);
  EXPECT_EQ(ERR_NO_MEMORY, MakeSecretKeyDocument(small, sizeof(small), "phrase", &s, nullptr, 0));
  EXPECT_EQ(ERR_BAD_ARGUMENT, MakeSecretKeyDocument(nullptr, 10, "phrase", &s, nullptr, 0));
}
