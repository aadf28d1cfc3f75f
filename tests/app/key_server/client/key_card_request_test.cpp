/*
 * Tests GetKeyCard against the loopback key server set up by KeyServerClientTest. It covers the
 * form body that is POSTed, how a reply's percent-encoded Base64 fields fill the card and the
 * three codes, and how Error=N and HTTP statuses map to results and texts. It also covers the
 * length limits checked before anything is sent, and which server the Config country selects. Each
 * test builds a dialog from a login and password and calls GetKeyCard with four output strings. It
 * then reads the result code, m_errorText and the requests the server recorded.
 */
#include <gtest/gtest.h>

#include "app/key_server/key_server_client.h"
#include "tests/app/key_server/client/key_server_client_fixture.h"

namespace {

using KeyCardRequestTest = KeyServerClientTest;

TEST_F(KeyCardRequestTest, SendsTheFormEncodedLoginAndPasswordToTheServerPath) {
  // In the expected body, spaces become '+', '&' and '@' are percent-encoded, and each of the two
  // bytes after 'w' is encoded on its own as lowercase hex.
  CGetKeyCardDlg dlg("a b&c", "p@ss w\xd1\x8f");
  std::string card, sd, ap, op;
  EXPECT_EQ(dlg.GetKeyCard(card, sd, ap, op), 0) << dlg.m_errorText;
  auto requests = server().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/cgi-bin/java_keys.cgi");
  EXPECT_EQ(requests[0].body, "UserID=a+b%26c&Password=p%40ss+w%d1%8f&query=getcard");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(KeyCardRequestTest, FullReplyFillsTheCardAndTheCodes) {
  const std::string card = "Version: 01\r\nUser ID: DEALER01\r\nUser Key: 12345678\r\n=AbCd\r\n";
  // The card in Base64, its "=" percent-encoded.
  server().Reply(
      "Error=0&KeyCard=VmVyc2lvbjogMDENClVzZXIgSUQ6IERFQUxFUjAxDQpVc2VyIEtleTogMTIzNDU2NzgNCj1BYkNkDQo%3D"
      "&SD=U0QtMQ%3D%3D&AP=QVAyMg%3D%3D&OP=T1AtMw%3D%3D\r\n");
  CGetKeyCardDlg dlg("dealer", "secret");
  std::string got, sd, ap, op;
  ASSERT_EQ(dlg.GetKeyCard(got, sd, ap, op), 0) << dlg.m_errorText;
  EXPECT_EQ(got, card);
  // The codes come out percent-decoded and then Base64-decoded, as the card does.
  EXPECT_EQ(sd, "SD-1");
  EXPECT_EQ(ap, "AP22");
  EXPECT_EQ(op, "OP-3");
  EXPECT_EQ(dlg.m_errorText, "");
}

// Error=12 puts its number and a newline before the text, while 2 and 4 give the text alone.
TEST_F(KeyCardRequestTest, ServerErrorsGiveTheirCodeAndText) {
  struct Case {
    std::string reply;
    int result;
    std::string text;
  } cases[] = {
      {"Error=2", 2, LoadResString(216)},
      {"Error=4", 4, LoadResString(218)},
      {"Error=12", 12, "12\n" + LoadResString(230)},
  };
  for (const Case& c : cases) {
    server().Reply(c.reply);
    CGetKeyCardDlg dlg("dealer", "wrong");
    std::string card, sd, ap, op;
    EXPECT_EQ(dlg.GetKeyCard(card, sd, ap, op), c.result) << c.reply;
    EXPECT_EQ(dlg.m_errorText, c.text) << c.reply;
  }
}

TEST_F(KeyCardRequestTest, AnHttpErrorStatusIsAFailureEvenWithAReplyBody) {
  // Even 204 and 302 count as failures. A body holding a KeyCard still gives -3 and an empty card,
  // and the error text names the status.
  for (int status : {500, 404, 302, 204}) {
    server().Script({ScriptedReply::Status(status, "KeyCard=QUJD")});
    CGetKeyCardDlg dlg("dealer", "secret");
    std::string card, sd, ap, op;
    EXPECT_EQ(dlg.GetKeyCard(card, sd, ap, op), -3) << status;
    EXPECT_EQ(card, "") << status;
    EXPECT_NE(dlg.m_errorText.find(std::to_string(status)), std::string::npos) << dlg.m_errorText;
  }
}

// The limits apply to the form-encoded length: 63 for the login and 127 for the password. '&'
// encodes to three characters, so 21 of them make 63 and fit, while 22 make 66 and are refused. 43
// '.' are refused, so '.' also counts as three characters: 129 > 127.
TEST_F(KeyCardRequestTest, OverLongLoginOrPasswordIsRefusedBeforeSending) {
  struct Case {
    std::string login, password;
    int result;
    std::string text;
  } cases[] = {
      {std::string(63, 'l'), std::string(127, 'p'), 0, ""},
      {std::string(21, '&'), "p", 0, ""},  // 63 characters once encoded
      {std::string(64, 'l'), "p", -3, LoadResString(306)},
      {std::string(22, '&'), "p", -3, LoadResString(306)},
      {"l", std::string(128, 'p'), -3, LoadResString(307)},
      {"l", std::string(43, '.'), -3, LoadResString(307)},
  };
  for (const Case& c : cases) {
    // Reset clears the recorded requests, so the count checked below covers only this case. A
    // refused case sends nothing.
    server().Reset();
    CGetKeyCardDlg dlg(c.login, c.password);
    std::string card, sd, ap, op;
    EXPECT_EQ(dlg.GetKeyCard(card, sd, ap, op), c.result) << c.login << " / " << c.password;
    EXPECT_EQ(dlg.m_errorText, c.text);
    EXPECT_EQ(server().Requests().size(), c.result == 0 ? 1u : 0u);
  }
}

TEST_F(KeyCardRequestTest, CountriesReachTheirServersAndOneWithoutAServerFails) {
  // Countries 0 to 2 all lead to the loopback server. Country 3 has no URL, so GetKeyCard fails
  // with -3 and sends no request.
  for (int country : {0, 1, 2}) {
    server().Reset();
    server().Reply("KeyCard=QUJD");
    Config::Instance()->country = country;
    CGetKeyCardDlg dlg("dealer", "secret");
    std::string card, sd, ap, op;
    EXPECT_EQ(dlg.GetKeyCard(card, sd, ap, op), 0) << country << ": " << dlg.m_errorText;
    EXPECT_EQ(card, "ABC") << country;
  }
  server().Reset();
  Config::Instance()->country = 3;
  EXPECT_EQ(ServerUrl(), "");
  CGetKeyCardDlg dlg("dealer", "secret");
  std::string card, sd, ap, op;
  EXPECT_EQ(dlg.GetKeyCard(card, sd, ap, op), -3);
  EXPECT_NE(dlg.m_errorText, "");
  EXPECT_TRUE(server().Requests().empty());
}

// ServerHost keeps host and port, and ServerPath keeps the rest from the first '/'.
TEST_F(KeyCardRequestTest, ServerHostAndPathSplitTheAddress) {
  Config::Instance()->country = 1;
  EXPECT_EQ(ServerHost(), "localhost:" + std::to_string(server().port()));
  EXPECT_EQ(ServerPath(), "/cgi-bin/java_keys.cgi");
}

}  // namespace
