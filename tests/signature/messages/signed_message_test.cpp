#include "signature/keys/key_document.h"
#include "tests/signature/messages/messages_test_support.h"

namespace {

using SignedMessageTest = MessagesTest;

std::string MakeMessage(std::string_view text, KeyHandle* key, int hashType = 0) {
  std::string out(8192, '\0');
  int n = hashType ? MakeSignedMessageEx(text.data(), static_cast<int>(text.size()), out.data(),
                                         static_cast<int>(out.size()), key, hashType)
                   : MakeSignedMessage(text.data(), static_cast<int>(text.size()), out.data(),
                                       static_cast<int>(out.size()), key);
  EXPECT_GT(n, 0);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

TEST_F(SignedMessageTest, EnvelopeNamesTheSignerAndCarriesTheText) {
  const std::string text = "Order 17\r\nAmount 300";
  std::string doc = MakeMessage(text, &secret);

  KeyDocumentInfo info{};
  ASSERT_EQ(static_cast<int>(doc.size()), ReadKeyDocument(doc.data(), -1, &info));
  EXPECT_EQ(1, info.version);
  EXPECT_STREQ("SM", info.type);
  EXPECT_STREQ(kTestUserId, info.ownerUserId);
  EXPECT_EQ(kTestSerial, info.ownerSerial);
  EXPECT_STREQ("", info.signerUserId);
  EXPECT_EQ(0u, info.signerSerial);
  EXPECT_EQ(text, std::string(info.body, info.bodyLength));
  EXPECT_EQ(text.size(), info.bodyBinaryLength);
  // The signature is the detached signature of the text.
  EXPECT_EQ(0, VerifyTextSignature(text.data(), static_cast<int>(text.size()), info.signature,
                                   static_cast<int>(info.signatureLength), &pub));
}

TEST_F(SignedMessageTest, RoundTripsWhateverTheTextHolds) {
  const std::string texts[] = {
      "x",
      "line one\r\nEND\r\nEND SIGNATURE\r\nBEGIN SIGNATURE\r\nlast",
      std::string("binary\0with\0NULs", 16),
      std::string(5000, 'A'),
  };
  for (const auto& text : texts) {
    for (int hash : {1, 2}) {
      std::string doc = MakeMessage(text, &secret, hash);
      const char* body = nullptr;
      int bodyLength = -1;
      ASSERT_EQ(0, VerifySignedMessage(doc.data(), static_cast<int>(doc.size()), &body,
                                       &bodyLength, &pub))
          << text.substr(0, 20) << " hash " << hash;
      EXPECT_EQ(text, std::string(body, static_cast<size_t>(bodyLength)));
      EXPECT_GE(body, doc.data());
      EXPECT_LE(body + bodyLength, doc.data() + doc.size());
      EXPECT_EQ(0, VerifySignedMessage(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr,
                                       &pub));
    }
  }
}

TEST_F(SignedMessageTest, DefaultHashApplies) {
  ASSERT_EQ(0, SetSignatureHash(2));
  std::string doc = MakeMessage("pay", &secret);
  KeyDocumentInfo info{};
  ASSERT_GT(ReadKeyDocument(doc.data(), -1, &info), 0);
  EXPECT_EQ(HashIdSha256,
            DecodeSignature(std::string_view(info.signature, info.signatureLength)).hashAlgorithm);
  EXPECT_EQ(0, VerifySignedMessage(doc.data(), -1, nullptr, nullptr, &pub));
}

TEST_F(SignedMessageTest, RefusedDocuments) {
  std::string doc = MakeMessage("Amount 300", &secret);
  const size_t body = doc.find("Amount");
  std::string tampered = doc;
  tampered[body + 7] = '9';

  KeyDocumentInfo other{};
  other.version = 1;
  std::memcpy(other.type, "NS", 3);
  other.body = "QUJD";
  other.bodyLength = 4;
  char ns[512];
  ASSERT_GT(WriteKeyDocument(ns, sizeof(ns), &other), 0);

  struct Case {
    const char* name;
    std::string text;
    int expected;
  } cases[] = {
      {"changed text", tampered, ERR_BAD_SIGNATURE},
      {"another type", ns, ERR_WRONG_DOC_TYPE},
      {"empty text", "", ERR_WRONG_DOC_TYPE},
      {"only blanks", " \r\n\t", ERR_BAD_DOCUMENT},
      {"cut short", doc.substr(0, doc.size() - 20), ERR_BAD_DOCUMENT},
      {"garbage", "hello world", ERR_BAD_DOCUMENT},
  };
  for (const auto& c : cases) {
    const char* out = "untouched";
    int outLength = -7;
    EXPECT_EQ(c.expected, VerifySignedMessage(c.text.data(), static_cast<int>(c.text.size()),
                                              &out, &outLength, &pub))
        << c.name;
    EXPECT_STREQ("untouched", out) << c.name;
    EXPECT_EQ(-7, outLength) << c.name;
  }
}

TEST_F(SignedMessageTest, MakingRefusals) {
  char out[4096];
  // A body of length 0 could never be read back.
  EXPECT_EQ(ERR_BAD_ARGUMENT, MakeSignedMessage("", -1, out, sizeof(out), &secret));
  EXPECT_EQ(ERR_BAD_ARGUMENT, MakeSignedMessage("", 0, out, sizeof(out), &secret));
  EXPECT_EQ(ERR_BAD_ARGUMENT, MakeSignedMessage(nullptr, 3, out, sizeof(out), &secret));
  EXPECT_EQ(ERR_BAD_ARGUMENT, MakeSignedMessage("abc", -1, nullptr, 100, &secret));
  EXPECT_EQ(ERR_BAD_ALGORITHM, MakeSignedMessageEx("abc", -1, out, sizeof(out), &secret, 5));

  int n = MakeSignedMessage("abc", -1, out, sizeof(out), &secret);
  ASSERT_GT(n, 0);
  EXPECT_EQ(ERR_NO_MEMORY, MakeSignedMessage("abc", -1, out, n, &secret));
  EXPECT_EQ(n, MakeSignedMessage("abc", -1, out, n + 1, &secret));
}

TEST_F(SignedMessageTest, BadHandlesAreRefusedFirst) {
  char out[64];
  for (const auto& c : kBadHandles) {
    KeyHandle storage;
    EXPECT_EQ(c.expected, MakeSignedMessage(nullptr, 0, out, 0, BadHandle(c, storage))) << c.name;
    EXPECT_EQ(c.expected, MakeSignedMessageEx("a", 1, out, 64, BadHandle(c, storage), 7)) << c.name;
    EXPECT_EQ(c.expected, VerifySignedMessage(nullptr, 0, nullptr, nullptr, BadHandle(c, storage)))
        << c.name;
  }
}

}  // namespace
