/*
 * Tests the public key upload through PutPublicKey and through PostPublicKey, which takes the
 * server address. It covers the form-encoded fields, the network key decoded from the reply, an
 * empty key that sends nothing, and Error=N codes with their texts. It also covers the size limits
 * on the key and on the whole body, which refuse the request instead of shortening it. It uses the
 * same loopback fixture as the key card tests.
 */
#include <gtest/gtest.h>

#include "app/key_server/key_server_client.h"
#include "tests/app/key_server/client/key_server_client_fixture.h"

namespace {

using PublicKeyUploadTest = KeyServerClientTest;

TEST_F(PublicKeyUploadTest, SendsEveryFieldFormEncodedAndTakesTheNetworkKey) {
  // In the reply, '+' stands for a space, %0D%0A for CR LF and %2B%2F%3D for "+/=".
  server().Reply("PublicKey=-----BEGIN+NS-----%0D%0Aabc%2B%2F%3D%0D%0A\r\n");
  CGetKeyCardDlg dlg("a b&c", "p:w=");
  std::string networkKey;
  ASSERT_EQ(dlg.PutPublicKey("empty", "AB+/=\r\nCD\r\n", networkKey), 0) << dlg.m_errorText;
  auto requests = server().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/cgi-bin/java_keys.cgi");
  // ':', '=', '+', '/' and CR LF are all percent-encoded with lowercase hex, in the key as well.
  EXPECT_EQ(requests[0].body,
            "UserID=a+b%26c&Password=p%3aw%3d&query=putpublickey&phrase=empty"
            "&key=AB%2b%2f%3d%0d%0aCD%0d%0a");
  EXPECT_EQ(networkKey, "-----BEGIN NS-----\r\nabc+/=\r\n\r\n");  // the reply's line break stays
}

TEST_F(PublicKeyUploadTest, AnEmptyKeySendsNothing) {
  std::string networkKey = "kept";
  std::string error;
  // An empty key and a null key both return -1 before sending. The error text and the network key
  // stay as they were.
  EXPECT_EQ(PostPublicKey(server().Address(), "dealer", "secret", "empty", "", networkKey, error), -1);
  EXPECT_EQ(PostPublicKey(server().Address(), "dealer", "secret", "empty", nullptr, networkKey, error), -1);
  EXPECT_EQ(error, "");
  EXPECT_EQ(networkKey, "kept");
  EXPECT_TRUE(server().Requests().empty());
}

// Error=9 has no text of its own and gets "Unknown error". Error=0 returns 0 with an empty error.
TEST_F(PublicKeyUploadTest, ServerErrorsGiveTheirCodeAndText) {
  struct Case {
    std::string reply;
    int result;
    std::string text;
  } cases[] = {
      {"Error=5", 5, LoadResString(222)},
      {"Error=2", 2, LoadResString(216)},
      {"Error=9", 9, "Unknown error"},
      {"Error=0&PublicKey=k", 0, ""},
  };
  for (const Case& c : cases) {
    server().Reply(c.reply);
    std::string networkKey, error;
    EXPECT_EQ(PostPublicKey(server().Address(), "dealer", "secret", "empty", "KEY", networkKey, error),
              c.result) << c.reply;
    EXPECT_EQ(error, c.text) << c.reply;
  }
}

// The key may take 4095 characters once encoded. 1365 '+' make 4095 and fit, 4096 'k' are refused,
// and 1366 '\n' make 4098 and are refused. The whole body may take 6095 characters, so a login of
// 1940 'l' fits and 1941 is refused.
TEST_F(PublicKeyUploadTest, WhatDoesNotFitIsRefusedNeverCut) {
  struct Case {
    std::string login, key;
    int result;
    std::string text;
  } cases[] = {
      {"dealer", std::string(4095, 'k'), 0, ""},
      {"dealer", std::string(1365, '+'), 0, ""},  // 4095 characters once encoded
      {"dealer", std::string(4096, 'k'), -3, LoadResString(308)},
      {"dealer", std::string(1366, '\n'), -3, LoadResString(308)},
      // The body holds 6095 characters: 49 of the request's own, the password's 6, the
      // phrase's 5, the key's 4095 and the login's.
      {std::string(6095 - 49 - 6 - 5 - 4095, 'l'), std::string(4095, 'k'), 0, ""},
      {std::string(6095 - 49 - 6 - 5 - 4095 + 1, 'l'), std::string(4095, 'k'), -3, LoadResString(309)},
  };
  for (const Case& c : cases) {
    server().Reset();
    std::string networkKey, error;
    EXPECT_EQ(PostPublicKey(server().Address(), c.login, "secret", "empty", c.key.c_str(), networkKey,
                            error), c.result) << c.login.size() << " " << c.key.size() << " " << error;
    EXPECT_EQ(error, c.text);
    auto requests = server().Requests();
    ASSERT_EQ(requests.size(), c.result == 0 ? 1u : 0u);
    if (c.result == 0) {
      // The body that was sent never exceeds the limit.
      EXPECT_LE(requests[0].body.size(), 6095u);
    }
  }
}

}  // namespace
