/*
 * Tests parsing of key server replies, which are form-coded name=value items joined by '&'.
 * ParseKeyCardReply decodes KeyCard, SD, AP and OP as Base64 under the form coding.
 * ParsePublicKeyReply keeps the public key as form-decoded text. Both return the last Error code,
 * or -3 with a formatted text when a value cannot be taken. The card fixture forces English so the
 * table texts compare.
 */
#include "app/key_server/key_server_reply.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "app/helpers/run_helpers.h"
#include "app/key_server/form_codec.h"
#include "platform/resources/string_table.h"

namespace {

// Parsing works like strtol narrowed to int: leading blanks and a sign are read, digits run until
// the first other character, and no digits gives 0. Values beyond the int range are clamped to
// INT_MAX or INT_MIN.
TEST(ParseErrorCode, DecimalWithBlanksAndSignSaturating) {
  struct Case {
    std::string text;
    int code;
  } cases[] = {
      {"2", 2},   {"  -3", -3}, {"\t+4", 4}, {"7x", 7}, {"x7", 0}, {"", 0}, {"-", 0},
      {"99999999999999999999999", INT_MAX}, {"-99999999999999999999999", INT_MIN},
      {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseErrorCode(c.text), c.code) << c.text;
}

struct CardCase {
  std::string reply;
  int result;
  std::string keyCard, sd, ap, op;
  std::string errorText;  // "" for none
};

// The language stays forced for the whole test, so the texts loaded here match those the parser
// writes.
class KeyCardReplyTest : public ::testing::Test {
 protected:
  ForcedUiLanguage english_{UiLanguage::English};
};

TEST_F(KeyCardReplyTest, Table) {
  const std::string contact = LoadResString(230);
  // These build the expected texts for a value that is not Base64 or that decodes to a NUL, with
  // the item name filled in.
  auto notBase64 = [](const char* name) { return FormatText(LoadResString(448).c_str(), name); };
  auto withNul = [](const char* name) { return FormatText(LoadResString(447).c_str(), name); };
  ASSERT_EQ(LoadResString(216), "(2) Authentification error");
  // Error codes without a text of their own give the value as decoded ("+07", or " 7" since '+' is
  // a blank) followed by the contact text. A later Error=0 resets the code but keeps the text
  // already set. Names are matched case-sensitively, the last KeyCard wins, and a failing item
  // ends parsing with earlier outputs kept. The reply also ends at an embedded NUL.
  const CardCase cases[] = {
      {"Error=2", 2, "", "", "", "", LoadResString(216)},
      {"Error=1", 1, "", "", "", "", LoadResString(215)},
      {"Error=4", 4, "", "", "", "", LoadResString(218)},
      {"Error=0&KeyCard=QUJD", 0, "ABC", "", "", "", ""},
      {"Error=7", 7, "", "", "", "", "7\n" + contact},
      {"Error=%2B07", 7, "", "", "", "", "+07\n" + contact},
      {"Error=+7", 7, "", "", "", "", " 7\n" + contact},  // "+" is a blank
      {"Error=3&Error=0", 0, "", "", "", "", LoadResString(217)},
      {"KeyCard=QUJD&Error=2", 2, "ABC", "", "", "", LoadResString(216)},
      {"KeyCard=QUJD", 0, "ABC", "", "", "", ""},
      {"KeyCard=QUJD%3D%3D", -3, "", "", "", "", notBase64("KeyCard")},  // six characters
      {"SD=MTI%3D&AP=QV", -3, "", "12", "", "", notBase64("AP")},        // the items before stay
      {"KeyCard=QU%3D%3D", 0, "A", "", "", "", ""},
      {"KeyCard=QUJD&KeyCard=REVG", 0, "DEF", "", "", "", ""},
      {"KeyCard=QUJD&SD=MTI%3D&AP=QVA%3D&OP=T1A%3D", 0, "ABC", "12", "AP", "OP", ""},
      {"KeyCard=QUJD%0D%0AREVG\r\n", 0, "ABCDEF", "", "", "", ""},
      {"KeyCard=QU=JD", -3, "", "", "", "", notBase64("KeyCard")},  // the value ends at the second "="
      // A NUL inside a value, from the form coding or from the Base64 under it, would cut
      // the text short: the reply is refused.
      {"KeyCard=QUJD%00REVG", -3, "", "", "", "", withNul("KeyCard")},
      {"KeyCard=QQBC", -3, "", "", "", "", withNul("KeyCard")},  // "A", NUL, "B"
      {"OP=T1A%3D&Error=%002", -3, "", "", "", "OP", withNul("Error")},
      {"keycard=QUJD&Sd=MTI%3D", 0, "", "", "", "", ""},
      {"KeyCard&Error", 0, "", "", "", "", ""},  // items without a value are passed over
      {"", 0, "", "", "", "", ""},
      {"&&=&==", 0, "", "", "", "", ""},
      {std::string("KeyCard=QUJD\0&Error=2", 21), 0, "ABC", "", "", "", ""},
      {"<html><body>Not found</body></html>", 0, "", "", "", "", ""},
  };
  for (const CardCase& c : cases) {
    std::string card, sd, ap, op, error;
    EXPECT_EQ(ParseKeyCardReply(c.reply, card, sd, ap, op, error), c.result) << c.reply;
    EXPECT_EQ(card, c.keyCard) << c.reply;
    EXPECT_EQ(sd, c.sd) << c.reply;
    EXPECT_EQ(ap, c.ap) << c.reply;
    EXPECT_EQ(op, c.op) << c.reply;
    EXPECT_EQ(error, c.errorText) << c.reply;
  }
}

// An output changes only when its item appears; the others keep whatever the caller passed in.
TEST_F(KeyCardReplyTest, OutputsAreOnlyAssignedWhenTheirItemComes) {
  std::string card = "old", sd = "old", ap = "old", op = "old", error;
  EXPECT_EQ(ParseKeyCardReply("SD=MTI%3D", card, sd, ap, op, error), 0);
  EXPECT_EQ(card, "old");
  EXPECT_EQ(sd, "12");
  EXPECT_EQ(op, "old");
}

// An over-long value under a name that is read fails with -3 and names the limit in the text. The
// OP item after it is never reached.
TEST_F(KeyCardReplyTest, AValueTooLongToTakeFailsAndKeepsWhatCameBefore) {
  std::string tooLong(kMaxReplyValue + 1, 'Q');
  std::string card, sd, ap, op, error;
  EXPECT_EQ(ParseKeyCardReply("SD=MTI%3D&KeyCard=" + tooLong + "&OP=T1A%3D", card, sd, ap, op, error), -3);
  EXPECT_EQ(sd, "12");
  EXPECT_EQ(card, "");
  EXPECT_EQ(op, "");
  EXPECT_NE(error.find(std::to_string(kMaxReplyValue)), std::string::npos) << error;

  // A long value under a name nobody reads is no failure.
  error.clear();
  EXPECT_EQ(ParseKeyCardReply("Note=" + tooLong + "&KeyCard=QUJD", card, sd, ap, op, error), 0);
  EXPECT_EQ(card, "ABC");
  EXPECT_EQ(error, "");
}

// The public key is only form-decoded: it gets no Base64 and no trimming, and the last one wins.
// Codes without a text give "Unknown error" rather than the contact text. A NUL or an over-long
// value gives -3 and leaves the key empty.
TEST_F(KeyCardReplyTest, PublicKeyReplyTable) {
  struct Case {
    std::string reply;
    int result;
    std::string networkKey, errorText;
  } cases[] = {
      {"PublicKey=abc%0D%0A", 0, "abc\r\n", ""},
      {"PublicKey=a+b%2Bc%2F%3D", 0, "a b+c/=", ""},  // no Base64 under the form coding
      {"PublicKey=key\n", 0, "key\n", ""},             // nothing is trimmed
      {"PublicKey=one&PublicKey=two", 0, "two", ""},
      {"Error=5", 5, "", LoadResString(222)},
      {"Error=1", 1, "", LoadResString(215)},
      {"Error=7", 7, "", "Unknown error"},
      {"PublicKey=k&Error=3&Error=0", 0, "k", LoadResString(217)},
      {"KeyCard=QUJD", 0, "", ""},
      {"PublicKey=ab%00cd", -3, "", FormatText(LoadResString(447).c_str(), "PublicKey")},
  };
  for (const auto& c : cases) {
    std::string key, error;
    EXPECT_EQ(ParsePublicKeyReply(c.reply, key, error), c.result) << c.reply;
    EXPECT_EQ(key, c.networkKey) << c.reply;
    EXPECT_EQ(error, c.errorText) << c.reply;
  }
  std::string key, error;
  EXPECT_EQ(ParsePublicKeyReply("PublicKey=" + std::string(kMaxReplyValue + 1, 'k'), key, error), -3);
  EXPECT_EQ(key, "");
}

// "Unknown error" and the transport texts are the same whatever the language.
TEST(KeyServerTexts, FixedTextsStandInEveryLanguage) {
  // The same texts must come back under both English and Russian.
  for (UiLanguage language : {UiLanguage::English, UiLanguage::Russian}) {
    ForcedUiLanguage forced(language);
    std::string key, error;
    EXPECT_EQ(ParsePublicKeyReply("Error=9", key, error), 9);
    EXPECT_EQ(error, "Unknown error");
    EXPECT_EQ(LoadResString(311), "Ошибка 407. Проверьте логин/пароль прокси. ");
    EXPECT_EQ(LoadResString(312), "Ошибка связи. Проверьте адрес и порт прокси.");
    EXPECT_EQ(LoadResString(313), "Ошибка связи.");
  }
}

}  // namespace
