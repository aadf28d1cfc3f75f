#include "signature/keys/key_document.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "keys_test_support.h"

namespace {

KeyDocumentInfo SampleInfo(const std::string& body, const std::string& signature) {
  KeyDocumentInfo info{};
  info.version = 1;
  std::strcpy(info.type, "NS");
  std::strcpy(info.ownerUserId, "owner");
  info.ownerSerial = 1234;
  std::strcpy(info.signerUserId, "signer-with-20-chars");
  info.signerSerial = 99999999;
  info.body = body.data();
  info.bodyLength = static_cast<uint32_t>(body.size());
  info.bodyBinaryLength = 7;
  info.signature = signature.empty() ? nullptr : signature.data();
  info.signatureLength = static_cast<uint32_t>(signature.size());
  return info;
}

std::string Write(const KeyDocumentInfo& info) {
  char out[1024];
  int n = WriteKeyDocument(out, sizeof(out), &info);
  EXPECT_GT(n, 0);
  return n > 0 ? std::string(out, static_cast<size_t>(n)) : std::string();
}

const char kBody[] = "body\r\nwith any content: BEGIN END\n";
const char kSignature[] = "sig";

}  // namespace

TEST(KeyDocumentTest, WritesTheEnvelopeByteForByte) {
  const std::string body = "B", signature = "SG";
  std::string doc = Write(SampleInfo(body, signature));
  const std::string rest =
      "01NS000000010000000700000002\r\n"
      "owner               00001234\r\n"
      "signer-with-20-chars99999999\r\n"
      "BEGIN\r\nB\r\nEND\r\nBEGIN SIGNATURE\r\nSG\r\nEND SIGNATURE";
  char head[9];
  std::snprintf(head, sizeof(head), "%08zu", rest.size());
  EXPECT_EQ(std::string(head) + rest, doc);
}

TEST(KeyDocumentTest, RoundTripReturnsEveryField) {
  const std::string body = kBody, signature = kSignature;
  for (const std::string& sig : {signature, std::string()}) {
    SCOPED_TRACE(sig.empty() ? "unsigned" : "signed");
    KeyDocumentInfo info = SampleInfo(body, sig);
    std::string doc = Write(info);
    EXPECT_EQ(static_cast<long>(doc.size() - 8), ParseFixedDecimal(doc.data(), 8));
    for (const char* tail : {"", "\r\n", "\n"}) {
      // Text on the line of "END SIGNATURE" belongs to it; a later line does not.
      std::string text = "  \t\r\n" + doc + tail + (*tail ? "next" : "");
      KeyDocumentInfo read{};
      ASSERT_EQ(static_cast<int>(5 + doc.size() + std::strlen(tail)),
                ReadKeyDocument(text.data(), static_cast<int>(text.size()), &read));
      EXPECT_EQ(1, read.version);
      EXPECT_STREQ("NS", read.type);
      EXPECT_STREQ("owner", read.ownerUserId);
      EXPECT_EQ(1234u, read.ownerSerial);
      EXPECT_STREQ("signer-with-20-chars", read.signerUserId);
      EXPECT_EQ(99999999u, read.signerSerial);
      EXPECT_EQ(body, std::string(read.body, read.bodyLength));
      EXPECT_EQ(7u, read.bodyBinaryLength);
      EXPECT_EQ(sig, std::string(read.signature, read.signatureLength));
      EXPECT_GE(read.body, text.data());
      EXPECT_LE(read.signature + read.signatureLength, text.data() + text.size());
    }
  }
}

TEST(KeyDocumentTest, ReadsLfLineEndsAndNulTerminatedText) {
  const std::string body = "B", signature = kSignature;
  std::string doc = Write(SampleInfo(body, signature));
  std::string lf;
  for (char c : doc)
    if (c != '\r') lf += c;
  KeyDocumentInfo read{};
  EXPECT_EQ(static_cast<int>(lf.size()), ReadKeyDocument(lf.c_str(), -1, &read));
  EXPECT_STREQ("owner", read.ownerUserId);
  EXPECT_EQ("sig", std::string(read.signature, read.signatureLength));
}

TEST(KeyDocumentTest, RefusesMalformedDocuments) {
  const std::string body = "BODY", signature = kSignature;
  const std::string good = Write(SampleInfo(body, signature));
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      // With LF line ends the body's length then reaches into the "END" line. (With CR
      // LF it would swallow the CR, which the reader drops anyway.)
      {"body one character short", [&] {
         std::string t;
         for (char ch : good)
           if (ch != '\r') t += ch;
         t.erase(t.find("BODY"), 1);
         return t;
       }()},
      {"body two characters short", [&] { std::string t = good; t.erase(t.find("BODY"), 2); return t; }()},
      {"header of 35 characters", [&] { std::string t = good; t.erase(35, 1); return t; }()},
      {"header of 37 characters", [&] { std::string t = good; t.insert(36, "0"); return t; }()},
      {"body length 0", [&] { std::string t = good; t.replace(12, 8, "00000000"); return t; }()},
      {"total length 0", [&] { std::string t = good; t.replace(0, 8, "00000000"); return t; }()},
      {"identity line of 27", [&] { std::string t = good; t.erase(38, 1); return t; }()},
      {"no BEGIN", [&] { std::string t = good; t.replace(t.find("BEGIN"), 5, "BEGIM"); return t; }()},
      {"no END", [&] { std::string t = good; t.replace(t.find("\nEND\r") + 1, 3, "EMD"); return t; }()},
      {"no END SIGNATURE", [&] { std::string t = good; t.replace(t.find("END SIGNATURE"), 3, "ENO"); return t; }()},
      {"cut before END SIGNATURE", good.substr(0, good.find("END SIGNATURE"))},
      {"body length beyond the text", [&] { std::string t = good; t.replace(12, 8, "00099999"); return t; }()},
      {"blanks only", "   \r\n\t "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyDocumentInfo read{};
    EXPECT_EQ(ERR_BAD_DOCUMENT, ReadKeyDocument(c.text.data(), static_cast<int>(c.text.size()), &read));
  }
}

TEST(KeyDocumentTest, ReaderEdgeCases) {
  KeyDocumentInfo read{};
  EXPECT_EQ(0, ReadKeyDocument("", 0, &read));
  EXPECT_EQ(0, ReadKeyDocument("", -1, &read));
  EXPECT_EQ(ERR_BAD_ARGUMENT, ReadKeyDocument(nullptr, 5, &read));
  EXPECT_EQ(ERR_BAD_ARGUMENT, ReadKeyDocument("x", 1, nullptr));

  // A letter in the signature-length field reads as a document without signature.
  const std::string body = "B", none;
  std::string doc = Write(SampleInfo(body, none));
  doc[35] = 'x';
  ASSERT_GT(ReadKeyDocument(doc.data(), static_cast<int>(doc.size()), &read), 0);
  EXPECT_EQ(0u, read.signatureLength);

  // Anything after the 13 characters of "END SIGNATURE" on its line is accepted;
  // trailing blanks of an identifier do not survive.
  KeyDocumentInfo info = SampleInfo(body, none);
  std::strcpy(info.ownerUserId, "blank at end  ");
  doc = Write(info) + " trailing\r\n";
  EXPECT_EQ(static_cast<int>(doc.size()), ReadKeyDocument(doc.data(), static_cast<int>(doc.size()), &read));
  EXPECT_STREQ("blank at end", read.ownerUserId);
}

TEST(KeyDocumentTest, ReadsDocumentsBackToBack) {
  const std::string one = "one", two = "two", signature = kSignature, none;
  KeyDocumentInfo first = SampleInfo(one, none);
  KeyDocumentInfo second = SampleInfo(two, signature);
  second.ownerSerial = 77;
  std::string text = Write(first) + "\r\n\r\n   \r\n" + Write(second) + "\r\n";
  KeyDocumentInfo read{};
  int n1 = ReadKeyDocument(text.data(), static_cast<int>(text.size()), &read);
  ASSERT_GT(n1, 0);
  EXPECT_EQ("one", std::string(read.body, read.bodyLength));
  int n2 = ReadKeyDocument(text.data() + n1, static_cast<int>(text.size()) - n1, &read);
  ASSERT_GT(n2, 0);
  EXPECT_EQ(77u, read.ownerSerial);
  EXPECT_EQ(text.size(), static_cast<size_t>(n1 + n2));
  EXPECT_EQ(0, ReadKeyDocument(text.data() + n1 + n2, 0, &read));
}

TEST(KeyDocumentTest, WriterCapacityAndRefusals) {
  const std::string body = kBody, signature = kSignature;
  KeyDocumentInfo info = SampleInfo(body, signature);
  std::string doc = Write(info);
  std::vector<char> out(doc.size() + 1, 'x');
  EXPECT_EQ(static_cast<int>(doc.size()), WriteKeyDocument(out.data(), static_cast<int>(out.size()), &info));
  EXPECT_EQ('\0', out.back());
  EXPECT_EQ(ERR_NO_MEMORY, WriteKeyDocument(out.data(), static_cast<int>(doc.size()), &info));
  EXPECT_TRUE(IsZero(out.data(), doc.size())) << "a failed write leaves no partial document";
  EXPECT_EQ(ERR_NO_MEMORY, WriteKeyDocument(out.data(), 20, &info));
  EXPECT_EQ(ERR_BAD_ARGUMENT, WriteKeyDocument(nullptr, 100, &info));
  EXPECT_EQ(ERR_BAD_ARGUMENT, WriteKeyDocument(out.data(), 100, nullptr));

  // Values lines 2 and 3 cannot carry would make a document no reader accepts.
  struct Case {
    const char* name;
    void (*change)(KeyDocumentInfo&);
  } refusals[] = {
      {"owner serial 100000000", [](KeyDocumentInfo& i) { i.ownerSerial = 100000000; }},
      {"signer serial 4294967295", [](KeyDocumentInfo& i) { i.signerSerial = 0xFFFFFFFF; }},
      {"line feed in identifier", [](KeyDocumentInfo& i) { std::strcpy(i.ownerUserId, "two\nlines"); }},
      {"carriage return in signer", [](KeyDocumentInfo& i) { std::strcpy(i.signerUserId, "a\rb"); }},
      {"version 100", [](KeyDocumentInfo& i) { i.version = 100; }},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.name);
    KeyDocumentInfo bad = info;
    c.change(bad);
    EXPECT_EQ(ERR_BAD_ARGUMENT, WriteKeyDocument(out.data(), static_cast<int>(out.size()), &bad));
  }
  // The highest serial that fits still writes and reads back.
  info.ownerSerial = 99999999;
  doc = Write(info);
  KeyDocumentInfo read{};
  ASSERT_GT(ReadKeyDocument(doc.data(), static_cast<int>(doc.size()), &read), 0);
  EXPECT_EQ(99999999u, read.ownerSerial);
}

TEST(KeyDocumentTest, FixedDecimalAndFormatTo) {
  EXPECT_EQ(12345678, ParseFixedDecimal("12345678x", 8));
  EXPECT_EQ(0, ParseFixedDecimal("1234 678", 8));
  EXPECT_EQ(0, ParseFixedDecimal("-1234567", 8));
  EXPECT_EQ(7, ParseFixedDecimal("07", 2));
  char buffer[6];
  EXPECT_EQ(8, FormatTo(buffer, sizeof(buffer), "%08d", 42));
  EXPECT_STREQ("00000", buffer);
  EXPECT_EQ(2, FormatTo(buffer, sizeof(buffer), "%d", 42));
  EXPECT_STREQ("42", buffer);
}
