#include "tests/signature/messages/messages_test_support.h"

namespace {

// What the signer signed: the normalised form of every variant below.
constexpr char kSigned[] = "Pay 100.00 to Ivanov\nInvoice 17 of 2024";

std::string Block(const std::string& armour, const char* lineEnd = "\r\n") {
  return std::string("BEGIN SIGNATURE") + lineEnd + armour + lineEnd + "END SIGNATURE" + lineEnd;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The lookup's record of its calls; it opens the test key as `engine`.
struct LookupLog {
  int calls = 0;
  uint32_t serial = 0;
  void* argument = nullptr;
  int integerArgument = 0;
  int result = 0;
  int engine = RsarefEngine;
};
LookupLog g_lookup;

int TestLookup(uint32_t serial, KeyHandle* key, void* argument, int integerArgument) {
  ++g_lookup.calls;
  g_lookup.serial = serial;
  g_lookup.argument = argument;
  g_lookup.integerArgument = integerArgument;
  if (g_lookup.result != 0) return g_lookup.result;
  if (g_lookup.engine != RsarefEngine && g_lookup.engine != OpensslEngine) {
    // A handle no engine of the table holds, so nothing behind it to release.
    *key = KeyHandle{};
    key->engine = static_cast<int16_t>(g_lookup.engine);
    key->kind = KeyKindPublic;
    return 0;
  }
  if (LoadTestKey(KeyKindPublic, key, RsarefEngine) != 0) return ERR_BAD_KEY;
  key->engine = static_cast<int16_t>(g_lookup.engine);
  return 0;
}

class InlineSignatureTest : public MessagesTest {
 protected:
  void SetUp() override {
    MessagesTest::SetUp();
    g_lookup = LookupLog{};
    armour = SignatureOf(kSigned, &secret);
  }
  int Lookup(const std::string& text, uint32_t* serial = nullptr) {
    return VerifyInlineSignedText(text.data(), static_cast<int>(text.size()), TestLookup, this, 77,
                                  serial);
  }
  int WithKey(const std::string& text) {
    char* out = nullptr;
    int length = -1;
    int rc = VerifyInlineSignedTextWithKey(text.data(), static_cast<int>(text.size()), &out,
                                           &length, &pub);
    if (rc == 0) {
      EXPECT_EQ(std::string(kSigned), std::string(out, static_cast<size_t>(length)));
      EXPECT_EQ('\0', out[length]);
      LibFree(out);
    } else {
      EXPECT_EQ(nullptr, out);
      EXPECT_EQ(-1, length);
    }
    return rc;
  }
  std::string armour;
};

TEST_F(InlineSignatureTest, VariantsOfTheSignedText) {
  const std::string crlf = "Pay 100.00 to Ivanov\r\nInvoice 17 of 2024\r\n" + Block(armour);
  const std::string lf = ReplaceAll(crlf, "\r\n", "\n");
  struct Case {
    const char* name;
    std::string text;
    int expected;
  } cases[] = {
      {"as signed, CR LF", crlf, 0},
      {"converted to LF", lf, 0},
      {"blanks doubled", ReplaceAll(crlf, " ", "  "), 0},
      {"tabs for blanks", ReplaceAll(lf, "to ", "to\t\t"), 0},
      {"blank lines around", "\r\n\r\n  " + ReplaceAll(crlf, "\r\n", "\r\n\r\n\r\n"), 0},
      {"armour lines indented",
       std::string(kSigned) + "\n" + Block(ReplaceAll(armour, "\r\n", "\r\n    ")), 0},
      {"a line indented", ReplaceAll(lf, "\nInvoice", "\n  Invoice"), ERR_BAD_SIGNATURE},
      {"trailer after the block", crlf + "-- sent by the bank\r\n", 0},
      {"a word changed", ReplaceAll(crlf, "100.00", "900.00"), ERR_BAD_SIGNATURE},
      {"a blank before a line end stays", ReplaceAll(crlf, "Ivanov\r\n", "Ivanov \r\n"),
       ERR_BAD_SIGNATURE},
      {"no END SIGNATURE", ReplaceAll(crlf, "END SIGNATURE", "END"), ERR_BAD_DOCUMENT},
      {"no BEGIN SIGNATURE", ReplaceAll(crlf, "BEGIN SIGNATURE", "BEGIN"), ERR_BAD_DOCUMENT},
      {"armour damaged", ReplaceAll(crlf, armour.substr(0, 8), "AAAAAAAA"), ERR_DECODE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, WithKey(c.text)) << c.name;
    g_lookup = LookupLog{};
    uint32_t serial = 0;
    EXPECT_EQ(c.expected, Lookup(c.text, &serial)) << c.name;
    if (c.expected == 0 || c.expected == ERR_BAD_SIGNATURE) {
      EXPECT_EQ(kTestSerial, serial) << c.name;
      EXPECT_EQ(1, g_lookup.calls) << c.name;
    }
  }
}

TEST_F(InlineSignatureTest, LookupGetsTheSignerAndTheCallersArguments) {
  const std::string text = std::string(kSigned) + "\n" + Block(armour);
  uint32_t serial = 0;
  ASSERT_EQ(0, Lookup(text, &serial));
  EXPECT_EQ(kTestSerial, serial);
  EXPECT_EQ(kTestSerial, g_lookup.serial);
  EXPECT_EQ(this, g_lookup.argument);
  EXPECT_EQ(77, g_lookup.integerArgument);
  EXPECT_EQ(0, Lookup(text, nullptr));
}

TEST_F(InlineSignatureTest, LookupFailuresAndItsHandle) {
  const std::string text = std::string(kSigned) + "\n" + Block(armour);
  const std::string changed = ReplaceAll(text, "Invoice", "Receipt");
  InstallFakeEngine();

  g_lookup.result = ERR_KEY_NOT_FOUND;
  uint32_t serial = 0;
  EXPECT_EQ(ERR_KEY_NOT_FOUND, Lookup(text, &serial));
  EXPECT_EQ(kTestSerial, serial);

  // The looked-up key is closed again whatever the check gave.
  g_lookup = LookupLog{};
  g_lookup.engine = OpensslEngine;
  EXPECT_EQ(0, Lookup(text));
  EXPECT_EQ(1, g_fake.frees);
  EXPECT_EQ(ERR_BAD_SIGNATURE, Lookup(changed));
  EXPECT_EQ(2, g_fake.frees);

  struct Case {
    int engine;
    int expected;
  } bad[] = {{9, ERR_BAD_ENGINE}, {ReservedEngine, ERR_ENGINE_NOT_READY}};
  for (const auto& c : bad) {
    g_lookup = LookupLog{};
    g_lookup.engine = c.engine;
    EXPECT_EQ(c.expected, Lookup(text)) << c.engine;
  }
  EXPECT_EQ(ERR_BAD_ARGUMENT,
            VerifyInlineSignedText(text.data(), -1, nullptr, nullptr, 0, &serial));
}

TEST_F(InlineSignatureTest, SignatureWithoutSignerSerial) {
  KeyHandle anonymous = secret;  // same key object; not closed through this copy
  anonymous.serial = 0;
  const std::string text = std::string(kSigned) + "\n" + Block(SignatureOf(kSigned, &anonymous));
  uint32_t serial = 123;
  EXPECT_EQ(ERR_NO_SIGNER, Lookup(text, &serial));
  EXPECT_EQ(0, g_lookup.calls);
  EXPECT_EQ(123u, serial);
  // With a given key the serial does not matter.
  EXPECT_EQ(0, WithKey(text));
}

TEST_F(InlineSignatureTest, WithKeyOutputsAreOptional) {
  const std::string text = std::string(kSigned) + "\n" + Block(armour);
  EXPECT_EQ(0, VerifyInlineSignedTextWithKey(text.data(), -1, nullptr, nullptr, &pub));
  int length = 0;
  EXPECT_EQ(0, VerifyInlineSignedTextWithKey(text.data(), -1, nullptr, &length, &pub));
  EXPECT_EQ(static_cast<int>(std::strlen(kSigned)), length);
  for (const auto& c : kBadHandles) {
    KeyHandle storage;
    EXPECT_EQ(c.expected,
              VerifyInlineSignedTextWithKey(nullptr, 3, nullptr, nullptr, BadHandle(c, storage)))
        << c.name;
  }
}

}  // namespace
