#include <gtest/gtest.h>

#include <string>

#include "base/file_failure_seam.h"
#include "binding/key_hard_anchor.h"
#include "binding/key_temp_hard_unanchor.h"
#include "tests/binding/binding_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kKeyDocument =
    "0000000120NM000000420000003100000000\r\nALICE01     12345678\r\n"
    "BQEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==\r\n";
const std::string kPem =
    "-----BEGIN PRIVATE KEY-----\nMIIBVAIBADANBgkqhkiG9w0BAQEFAASCAT4wggE6AgEAAkEA\n"
    "-----END PRIVATE KEY-----\n";

class Unanchor : public ::testing::Test {
 protected:
  // A plain file of `text`, anchored on this computer.
  std::string Anchored(const std::string& text) {
    WriteFileBytes(path, text);
    KeyHardAnchor anchor(true);
    EXPECT_EQ(anchor.AnchorFile(path.c_str()), 0) << anchor.LastErrorText();
    EXPECT_EQ(ReadFileBytes(path).rfind("HARDANCHOR\n", 0), 0u);
    return ReadFileBytes(path);
  }

  TempDir dir;
  std::string path = dir.file("secret.key");
  ScopedIdentityCollector identity{FixedIdentity(kTestIdentity)};
};

TEST_F(Unanchor, ARoundTripRestoresThePlainBytesExactly) {
  const std::string texts[] = {kKeyDocument, kPem, kKeyDocument.substr(0, 32), kKeyDocument.substr(0, 31),
                               kKeyDocument.substr(0, 64)};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    Anchored(text);
    KeyHardAnchor anchor(false);  // the flag plays no part
    EXPECT_EQ(anchor.UnanchorFile(path.c_str()), 1) << anchor.LastErrorText();
    EXPECT_EQ(ReadFileBytes(path), text);
  }
}

TEST_F(Unanchor, UpperCaseDigitsAndACarriageReturnStillReadBack) {
  std::string file = Anchored(kKeyDocument);
  for (char& c : file) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  file.insert(file.size() - 1, "\r");
  WriteFileBytes(path, file);
  KeyHardAnchor anchor(true);
  EXPECT_EQ(anchor.UnanchorFile(path.c_str()), 1) << anchor.LastErrorText();
  EXPECT_EQ(ReadFileBytes(path), kKeyDocument);
}

TEST_F(Unanchor, WhatDoesNotCheckOutIsRefusedAndLeftAsItWas) {
  const std::string good = Anchored(kKeyDocument);
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"one digit changed",
       [&] {
         std::string f = good;
         f[40] = f[40] == '0' ? '1' : '0';
         return f;
       }()},
      {"the last block cut off", good.substr(0, good.size() - 17) + "\n"},
      {"a letter that is no digit",
       [&] {
         std::string f = good;
         f[20] = 'x';
         return f;
       }()},
      {"no cipher text", "HARDANCHOR\n\n"},
      {"no line feed at all", "HARDANCHOR0011223344"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(path, c.file);
    KeyHardAnchor anchor(true);
    EXPECT_EQ(anchor.UnanchorFile(path.c_str()), -1);
    EXPECT_FALSE(anchor.LastErrorText().empty());
    EXPECT_EQ(ReadFileBytes(path), c.file);
  }
}

TEST_F(Unanchor, AnotherComputerOrNoIdentityLeavesTheFileByteIdentical) {
  const std::string file = Anchored(kKeyDocument);
  {
    ScopedIdentityCollector other(FixedIdentity(kOtherIdentity));
    KeyHardAnchor anchor(true);
    EXPECT_EQ(anchor.UnanchorFile(path.c_str()), -1);
    EXPECT_NE(anchor.LastErrorText().find("does not decipher to a key file"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(path), file);
  }
  {
    ScopedIdentityCollector none(NoIdentity());
    KeyHardAnchor anchor(true);
    EXPECT_EQ(anchor.UnanchorFile(path.c_str()), -1);
    EXPECT_NE(anchor.LastErrorText().find("machine identity"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(path), file);
  }
}

TEST_F(Unanchor, TextThatIsNoKeyIsNotWrittenOut) {
  const std::string file = Anchored("just some words, no key\n");
  KeyHardAnchor anchor(true);
  EXPECT_EQ(anchor.UnanchorFile(path.c_str()), -1);
  EXPECT_EQ(ReadFileBytes(path), file);
}

TEST_F(Unanchor, PlainMissingAndUnwritableFiles) {
  WriteFileBytes(path, kKeyDocument);
  KeyHardAnchor anchor(true);
  EXPECT_EQ(anchor.UnanchorFile(path.c_str()), 0);
  EXPECT_EQ(ReadFileBytes(path), kKeyDocument);
  EXPECT_EQ(anchor.UnanchorFile(dir.file("missing").c_str()), -1);
  EXPECT_NE(anchor.LastErrorText().find("for read"), std::string::npos);

  // A write that fails at any step is reported and leaves the anchored file whole, or
  // the plain one complete when only the folder's sync failed after the rename.
  const std::string file = Anchored(kKeyDocument);
  long long n = 1;
  for (; n < 100; ++n) {
    WriteFileBytes(path, file);
    FileFailureSeam seam({.failAtStep = n, .pathSuffix = ""});
    KeyHardAnchor a(true);
    int r = a.UnanchorFile(path.c_str());
    if (!seam.Triggered()) {
      EXPECT_EQ(r, 1);
      break;
    }
    SCOPED_TRACE(n);
    EXPECT_TRUE(r == -1 || r == -2) << r;
    const std::string now = ReadFileBytes(path);
    EXPECT_TRUE(now == file || now == kKeyDocument) << now;
  }
  ASSERT_LT(n, 100) << "the unanchoring never finished";
}

TEST_F(Unanchor, TheGuardKeepsTheFilePlainAndAnchorsItAgainAtItsEnd) {
  Anchored(kKeyDocument);
  {
    KeyTempHardUnAnchor guard(false, path.c_str());
    EXPECT_EQ(guard.UnanchorResult(), 1);
    EXPECT_TRUE(guard.WillReanchor());
    EXPECT_TRUE(guard.Enabled());
    EXPECT_EQ(ReadFileBytes(path), kKeyDocument);
  }
  const std::string again = ReadFileBytes(path);
  EXPECT_EQ(again.rfind("HARDANCHOR\n", 0), 0u);
  KeyHardAnchor reader(false);
  auto text = reader.ReadAnchoredFile(path.c_str());
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text.view(), kKeyDocument);

  // A plain file: nothing to undo, even with binding asked for.
  WriteFileBytes(path, kKeyDocument);
  {
    KeyTempHardUnAnchor guard(true, path.c_str());
    EXPECT_EQ(guard.UnanchorResult(), 0);
    EXPECT_FALSE(guard.WillReanchor());
    EXPECT_FALSE(guard.Enabled());
  }
  EXPECT_EQ(ReadFileBytes(path), kKeyDocument);
}

TEST_F(Unanchor, AFailedReanchoringIsReported) {
  Anchored(kKeyDocument);
  KeyTempHardUnAnchor guard(true, path.c_str());
  ASSERT_TRUE(guard.WillReanchor());
  ScopedIdentityCollector none(NoIdentity());
  EXPECT_EQ(guard.Reanchor(), -1);
  EXPECT_NE(guard.LastErrorText().find("Error call Anchored"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(path), kKeyDocument);  // still plain, and said so
  EXPECT_FALSE(guard.WillReanchor());
}

}  // namespace
