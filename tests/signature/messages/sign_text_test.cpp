#include "tests/signature/messages/messages_test_support.h"

namespace {

using SignTextTest = MessagesTest;

constexpr char kText[] = "Transfer 1250.00 to account 40817810\r\nReference: 7731";

TEST_F(SignTextTest, SignatureVerifiesAndCoversEveryByte) {
  std::string sig = SignatureOf(kText, &secret);
  EXPECT_EQ(0, VerifyTextSignature(kText, -1, sig.data(), static_cast<int>(sig.size()), &pub));
  EXPECT_EQ(0, VerifyTextSignature(kText, -1, sig.c_str(), -1, &pub));

  std::string changed = kText;
  changed[10] = '6';
  EXPECT_EQ(ERR_BAD_SIGNATURE, VerifyTextSignature(changed.data(), -1, sig.data(),
                                                   static_cast<int>(sig.size()), &pub));
  // The detached signature is over the exact bytes: a line-end change breaks it.
  std::string lf = "Transfer 1250.00 to account 40817810\nReference: 7731";
  EXPECT_EQ(ERR_BAD_SIGNATURE, VerifyTextSignature(lf.data(), -1, sig.data(), -1, &pub));

  SignatureRecord record = DecodeSignature(sig);
  EXPECT_EQ(SignatureOverData, record.signatureClass);
  EXPECT_EQ(kTestSerial, record.signerSerial);
}

TEST_F(SignTextTest, NegativeLengthSignsTheTextWithoutItsTerminator) {
  std::string sig = SignatureOf(kText, &secret);
  EXPECT_EQ(0, VerifyTextSignature(kText, static_cast<int>(std::strlen(kText)), sig.data(), -1,
                                   &pub));
  EXPECT_EQ(ERR_BAD_SIGNATURE,
            VerifyTextSignature(kText, static_cast<int>(sizeof(kText)), sig.data(), -1, &pub));
}

TEST_F(SignTextTest, DefaultHashFollowsSetSignatureHash) {
  EXPECT_EQ(HashIdMd5, DecodeSignature(SignatureOf(kText, &secret)).hashAlgorithm);

  ASSERT_EQ(0, SetSignatureHash(2));
  std::string sig = SignatureOf(kText, &secret);
  EXPECT_EQ(HashIdSha256, DecodeSignature(sig).hashAlgorithm);
  EXPECT_EQ(0, VerifyTextSignature(kText, -1, sig.data(), -1, &pub));

  for (int bad : {0, 3, -1, 8}) {
    EXPECT_EQ(ERR_BAD_ALGORITHM, SetSignatureHash(bad)) << bad;
    EXPECT_EQ(HashIdSha256, DecodeSignature(SignatureOf(kText, &secret)).hashAlgorithm) << bad;
  }
  ASSERT_EQ(0, SetSignatureHash(1));
  EXPECT_EQ(HashIdMd5, DecodeSignature(SignatureOf(kText, &secret)).hashAlgorithm);
}

TEST_F(SignTextTest, ExplicitHashTypeOverridesTheDefault) {
  char out[1024];
  ASSERT_GT(SignTextEx(kText, -1, out, sizeof(out), &secret, 2), 0);
  EXPECT_EQ(HashIdSha256, DecodeSignature(out).hashAlgorithm);
  EXPECT_EQ(0, VerifyTextSignature(kText, -1, out, -1, &pub));
  EXPECT_EQ(ERR_BAD_ALGORITHM, SignTextEx(kText, -1, out, sizeof(out), &secret, 3));
}

TEST_F(SignTextTest, OutputEdges) {
  char out[1024];
  EXPECT_EQ(0, SignText(kText, -1, nullptr, 100, &secret));
  EXPECT_EQ(0, SignText(kText, -1, out, 0, &secret));
  EXPECT_EQ(ERR_ENCODE, SignText(kText, -1, out, 20, &secret));
  EXPECT_EQ(ERR_BAD_ARGUMENT, SignText(nullptr, 5, out, sizeof(out), &secret));
  // An empty text is signed like any other.
  int n = SignText("", 0, out, sizeof(out), &secret);
  ASSERT_GT(n, 0);
  EXPECT_EQ(0, VerifyTextSignature("", 0, out, n, &pub));
  // No signature text: nothing to check against.
  EXPECT_EQ(ERR_BAD_ALGORITHM, VerifyTextSignature(kText, -1, nullptr, 0, &pub));
  EXPECT_EQ(ERR_DECODE, VerifyTextSignature(kText, -1, "not armour", -1, &pub));
}

TEST_F(SignTextTest, BadHandlesAreRefusedFirst) {
  char out[1024];
  for (const auto& c : kBadHandles) {
    KeyHandle storage;
    EXPECT_EQ(c.expected, SignText(nullptr, 5, out, sizeof(out), BadHandle(c, storage))) << c.name;
    EXPECT_EQ(c.expected, SignTextEx(kText, -1, out, sizeof(out), BadHandle(c, storage), 9))
        << c.name;
    EXPECT_EQ(c.expected, VerifyTextSignature(nullptr, 5, nullptr, 0, BadHandle(c, storage)))
        << c.name;
  }
}

}  // namespace
