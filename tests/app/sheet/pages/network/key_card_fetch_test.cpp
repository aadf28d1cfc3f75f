/*
 * Tests the page's fetch of a key card from a key server fixture. A blank login or password sends
 * nothing. A good reply fills the card text and its three codes in config. Error or empty replies
 * give a reason and leave nothing behind. One server fixture is shared by the suite: it is made
 * once, reset before each test, and each test is skipped with its message when Missing() reports
 * something.
 */
#include <gtest/gtest.h>

#include "app/key_server/http_post.h"
#include "platform/ui/user_input.h"
#include "tests/app/sheet/pages/page_fixture.h"
#include "tests/support/key_server/key_server_fixture.h"

namespace {

class KeyCardFetchTest : public PageTest {
 protected:
  // The server's files live outside the tests' own temporary folders.
  static void SetUpTestSuite() {
    // The shared instance is made only when nothing is reported missing; otherwise SetUp skips
    // every test.
    if (KeyServerFixture::Missing().empty()) (void)KeyServerFixture::Instance();
  }
  void SetUp() override {
    PageTest::SetUp();
    std::string missing = KeyServerFixture::Missing();
    if (!missing.empty()) GTEST_SKIP() << missing;
    // The fixture instance is shared across the suite, so it is reset before each test.
    server().Reset();
  }
  KeyServerFixture& server() { return KeyServerFixture::Instance(); }

  // Types the login and password on page 1 and asks for the card.
  bool Fetch(CMyPropertySheet& sheet, const std::string& login, const std::string& password,
             std::string& detail) {
    EXPECT_TRUE(UserType(Item(sheet, 1072), login));
    EXPECT_TRUE(UserType(Item(sheet, 1076), password));
    return sheet.page1.LoadKeyCardFromServer(detail);
  }

  // Every test runs with these HTTP limits, held by this scoped member for the test's lifetime.
  ScopedHttpLimits limits_{HttpLimits{5, 1, 256 * 1024}};
};

// Each blank pair fails with the prompt for login and password, sends no request, and never shows
// the wait cursor.
TEST_F(KeyCardFetchTest, AnEmptyLoginOrPasswordAsksNobody) {
  Run([&](CMyPropertySheet& sheet) {
    for (auto [login, password] : {std::pair{"", "456"}, std::pair{"123", ""}, std::pair{"", ""}}) {
      std::string detail = "unchanged";
      EXPECT_FALSE(Fetch(sheet, login, password, detail));
      EXPECT_EQ(detail, "Enter login/password for load key card.");
    }
    EXPECT_TRUE(server().Requests().empty());
    EXPECT_EQ(ui.WaitCursorShows(), 0);
  });
}

// The reply is a form-encoded line with percent-escaped values. The test expects the page to end
// with the card text and codes checked below.
TEST_F(KeyCardFetchTest, AGoodReplyLeavesTheCardAndCodesInTheSettings) {
  server().Reply(
      "Error=0&KeyCard=VmVyc2lvbjogMDENClVzZXIgSUQ6IERFQUxFUjAxDQpVc2VyIEtleTogMTIzNDU2NzgNCj1BYkNkDQo%3D"
      "&SD=U0QtMQ%3D%3D&AP=QVAyMg%3D%3D&OP=T1AtMw%3D%3D\r\n");
  Run([&](CMyPropertySheet& sheet) {
    std::string detail;
    ASSERT_TRUE(Fetch(sheet, " 123 ", "456", detail)) << detail;
    EXPECT_EQ(detail, "");
    EXPECT_EQ(config->keyCardText,
              "Version: 01\r\nUser ID: DEALER01\r\nUser Key: 12345678\r\n=AbCd\r\n");
    EXPECT_EQ(config->keyCardSD, "SD-1");
    EXPECT_EQ(config->keyCardAP, "AP22");
    EXPECT_EQ(config->keyCardOP, "OP-3");
    auto requests = server().Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The typed login " 123 " goes out trimmed to "123".
    EXPECT_EQ(requests[0].body, "UserID=123&Password=456&query=getcard") << "trimmed";
    EXPECT_EQ(ui.WaitCursorShows(), 1);
    EXPECT_FALSE(ui.WaitCursorOn());
  });
}

// Error=2 yields its reason even when card fields come with it, and nothing of a failed reply is
// kept. A reply with neither KeyCard nor Error gets the generic message.
TEST_F(KeyCardFetchTest, FailuresGiveAReasonAndNoCard) {
  struct Case {
    std::string reply;
    std::string detail;
  } cases[] = {
      {"Error=2", "(2) Authentification error"},
      {"Error=2&KeyCard=QUJD&AP=QVAyMg%3D%3D", "(2) Authentification error"},
      {"Status=fine\r\n", "The key server sent neither a key card nor an error."},
      {"", "The key server sent neither a key card nor an error."},
  };
  Run([&](CMyPropertySheet& sheet) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.reply);
      server().Reply(c.reply);
      std::string detail;
      EXPECT_FALSE(Fetch(sheet, "123", "456", detail));
      EXPECT_EQ(detail, c.detail);
      EXPECT_EQ(config->keyCardText + config->keyCardAP, "") << "nothing of a failed reply stays";
      // After a failure the controls are loaded again from config, so the typed login is still
      // there.
      EXPECT_EQ(sheet.page1.GetDlgItemText(1072), "123") << "the controls are loaded again";
    }
  });
}

}  // namespace
