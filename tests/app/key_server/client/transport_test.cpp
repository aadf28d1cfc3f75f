/*
 * Tests HttpPost, the transport under both client calls, against the loopback TLS key server. It
 * covers scripted server behaviours and the error text each gives, a closed port, certificate and
 * host name checks, and a stalled handshake. It also covers which environment variable supplies
 * the CA bundle, and proxies: tinyproxy with and without authentication, unreachable ones, and a
 * Digest proxy. TransportTest wraps one POST and returns result, reply and error together. Most
 * cases also check how many requests reached the server, so a failure before sending shows as
 * zero.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>

#include "app/key_server/http_post.h"
#include "app/key_server/key_server_client.h"
#include "tests/app/key_server/client/key_server_client_fixture.h"

namespace {

class TransportTest : public KeyServerClientTest {
 protected:
  // One POST to the loopback server; its result, with the reply and the error text.
  struct Outcome {
    int result;
    std::string reply, error;
  };
  // The result comes back as a return value, while the reply and the error arrive through the
  // output strings.
  Outcome Post(const std::string& address, std::string_view body = "query=getcard") {
    Outcome o;
    o.result = HttpPost(address.c_str(), body, o.reply, o.error);
    return o;
  }
  Outcome Post() { return Post(server().Address()); }
};

// This text also starts the error for a wrong proxy password, followed by the transport's own
// message.
std::string ConnectionFailed() { return LoadResString(313); }

TEST_F(TransportTest, ServerBehavioursAndTheirTexts) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    int result;
    std::string error;  // the start of the error text
  } cases[] = {
      {"ok", ScriptedReply::Ok("Error=0"), 0, ""},
      {"407 from the server", ScriptedReply::Status(407), -3, LoadResString(311)},
      {"500", ScriptedReply::Status(500, "Error=0"), -3, "The key server answered with HTTP status 500."},
      {"closed", ScriptedReply::Close(), -3, ConnectionFailed()},
      {"stalled", ScriptedReply::Stall(), -3, LoadResString(302)},
      {"endless", ScriptedReply::Endless(), -3, "The reply of the key server is longer than 262144 bytes"},
      {"too long", ScriptedReply::Ok(std::string(kReplyCap + 1, 'x')), -3,
       "The reply of the key server is longer than 262144 bytes"},
      {"at the cap", ScriptedReply::Ok(std::string(kReplyCap, 'x')), 0, ""},
  };
  // Each case is a prefix check on the error text. The 407 case gets the proxy refusal text even
  // though the status came from the server.
  for (const Case& c : cases) {
    server().Reset();
    server().Script({c.reply});
    auto started = std::chrono::steady_clock::now();
    Outcome o = Post();
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(o.result, c.result) << c.name << ": " << o.error;
    EXPECT_EQ(o.error.substr(0, c.error.size()), c.error) << c.name;
    if (c.result != 0) {
      // On failure the reply stays empty, even when the server sent a body.
      EXPECT_EQ(o.reply, "") << c.name;
    }
    // Stalled and endless replies must be cut off by the limits, well within 8 seconds past the
    // stall limit, and must not hang.
    EXPECT_LT(seconds, kStallSeconds + 8.0) << c.name;
    // In each case the request reached the server once, so these failures happen after sending.
    EXPECT_EQ(server().Requests().size(), 1u) << c.name;
  }
}

TEST_F(TransportTest, AReplyIsTheReceivedText) {
  server().Reply("KeyCard=QUJD&SD=x");
  Outcome o = Post();
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.reply, "KeyCard=QUJD&SD=x");
}

TEST_F(TransportTest, AnErrorTextAlreadyThereMakesAFailure) {
  std::string reply, error = "earlier";
  // An error string that is not empty on entry makes the call fail with -3.
  EXPECT_EQ(HttpPost(server().Address().c_str(), "x", reply, error), -3);
}

TEST_F(TransportTest, AClosedPortIsAConnectionFailure) {
  server().Reset();
  Outcome o = Post("127.0.0.1:1/cgi-bin/java_keys.cgi");
  EXPECT_EQ(o.result, -3);
  // The text differs from the one for a connection closed by the server (313).
  EXPECT_EQ(o.error, LoadResString(312));
}

TEST_F(TransportTest, TheCertificateAndTheHostNameAreVerified) {
  // The certificate is for another name.
  server().SetHandshake(KeyServerFixture::Handshake::WrongName);
  Outcome wrongName = Post();
  EXPECT_EQ(wrongName.result, -3);
  EXPECT_TRUE(wrongName.error.starts_with("The certificate of the key server could not be verified"))
      << wrongName.error;
  // No request arrives, so the name check ends the exchange at the handshake, before the POST.
  EXPECT_TRUE(server().Requests().empty()) << "a request went past a refused handshake";

  // The same certificate is good for the name it was made for; none of the test
  // CA's are for "localhost" but the trusted one.
  server().SetHandshake(KeyServerFixture::Handshake::Trusted);
  EXPECT_EQ(Post("localhost:" + std::to_string(server().port()) + "/cgi-bin/java_keys.cgi").result, 0);
}

TEST_F(TransportTest, AHandshakeThatNeverComesEndsAtTheConnectTimeout) {
  // Overrides the fixture's limits for this test alone. The call must end in under 10 seconds with
  // the stall text, so the 60-second setting is not what ends it.
  ScopedHttpLimits limits({1, 60, kReplyCap});
  server().SetHandshake(KeyServerFixture::Handshake::Stall);
  auto started = std::chrono::steady_clock::now();
  Outcome o = Post();
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(o.result, -3);
  EXPECT_EQ(o.error, LoadResString(302));
  EXPECT_LT(seconds, 10.0);
  EXPECT_TRUE(server().Requests().empty());
}

// CURL_CA_BUNDLE wins over SSL_CERT_FILE. With neither set, the system store does not trust the
// test CA. A bundle file that cannot be read gives its own message naming the path.
TEST_F(TransportTest, TheCaBundleComesFromTheEnvironment) {
  struct Case {
    const char* name;
    std::string curlCaBundle, sslCertFile;
    int result;
    std::string error;
  } cases[] = {
      {"CURL_CA_BUNDLE", server().CaBundle(), "", 0, ""},
      {"SSL_CERT_FILE", "", server().CaBundle(), 0, ""},
      {"CURL_CA_BUNDLE first", server().UntrustedCaBundle(), server().CaBundle(), -3,
       "The certificate of the key server could not be verified"},
      {"untrusted CA", server().UntrustedCaBundle(), "", -3,
       "The certificate of the key server could not be verified"},
      {"system store", "", "", -3, "The certificate of the key server could not be verified"},
      {"missing file", "/nonexistent/ca.pem", "", -3,
       "The certificate file /nonexistent/ca.pem cannot be read."},
  };
  for (const Case& c : cases) {
    server().Reset();
    unsetenv("CURL_CA_BUNDLE");
    if (!c.curlCaBundle.empty()) setenv("CURL_CA_BUNDLE", c.curlCaBundle.c_str(), 1);
    if (!c.sslCertFile.empty()) setenv("SSL_CERT_FILE", c.sslCertFile.c_str(), 1);
    Outcome o = Post();
    EXPECT_EQ(o.result, c.result) << c.name << ": " << o.error;
    EXPECT_EQ(o.error.substr(0, c.error.size()), c.error) << c.name;
    EXPECT_EQ(server().Requests().size(), c.result == 0 ? 1u : 0u) << c.name;
  }
}

// Each case checks in tinyproxy's log and its own count that the request went through it:
// a client that goes around the proxy opens no tunnel there.
TEST_F(TransportTest, ThroughTinyproxy) {
  // Skips with the reason when tinyproxy is not available.
  std::string missing = KeyServerFixture::ProxyMissing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  struct Case {
    const char* name;
    bool authProxy;
    std::string login, password;
    int result;
    std::string error;
    int proxyRequests;  // credentials are sent after the proxy asked for them
  } cases[] = {
      {"open proxy", false, "", "", 0, "", 1},
      {"open proxy with credentials", false, "someone", "x", 0, "", 1},
      {"no credentials", true, "", "", -3, LoadResString(311), 1},
      // tinyproxy answers a wrong password with 401, which is no proxy refusal (407).
      {"wrong password", true, KeyServerFixture::kProxyLogin, "wrong", -3,
       ConnectionFailed() + "Failure when receiving data from the peer", 2},
      {"credentials", true, KeyServerFixture::kProxyLogin, KeyServerFixture::kProxyPassword, 0, "", 2},
  };
  for (const Case& c : cases) {
    const std::string proxy = c.authProxy ? server().AuthProxyAddress() : server().ProxyAddress();
    server().Reset();
    server().Reply("KeyCard=QUJD");
    UseProxy(proxy, c.login, c.password);
    Outcome o = Post();
    EXPECT_EQ(o.result, c.result) << c.name << ": " << o.error;
    EXPECT_EQ(o.error, c.error) << c.name;
    EXPECT_EQ(o.reply, c.result == 0 ? "KeyCard=QUJD" : "") << c.name;
    EXPECT_EQ(server().Requests().size(), c.result == 0 ? 1u : 0u) << c.name;
    // A tunnel is a CONNECT the proxy let through. With the auth proxy, the first CONNECT goes
    // without credentials and gets a challenge, and the second carries them. That is why those
    // cases count two requests.
    KeyServerFixture::ProxyTraffic traffic = server().Traffic(proxy);
    EXPECT_EQ(traffic.tunnels, c.result == 0 ? 1 : 0) << c.name;
    EXPECT_EQ(traffic.requests, c.proxyRequests) << c.name;
  }
}

// A 500 through the tunnel gives the same text as a direct one. The tunnel opens once and the
// single request reaches the server.
TEST_F(TransportTest, TheServersStatusCountsThroughTheProxyToo) {
  std::string missing = KeyServerFixture::ProxyMissing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  const std::string proxy = server().ProxyAddress();
  server().Reset();
  server().Script({ScriptedReply::Status(500, "KeyCard=QUJD")});
  UseProxy(proxy);
  Outcome o = Post();
  EXPECT_EQ(o.result, -3);
  EXPECT_EQ(o.error, "The key server answered with HTTP status 500.");
  EXPECT_EQ(server().Requests().size(), 1u);
  KeyServerFixture::ProxyTraffic traffic = server().Traffic(proxy);
  EXPECT_EQ(traffic.tunnels, 1);
  EXPECT_EQ(traffic.requests, 1);
}

// A host that does not resolve and a closed port give the same text as a closed server port, and
// nothing reaches the server.
TEST_F(TransportTest, UnreachableProxies) {
  struct Case {
    const char* name;
    std::string address;
  } cases[] = {
      {"unknown host", "no-such-proxy.invalid:3128"},
      {"closed port", "127.0.0.1:1"},
  };
  for (const Case& c : cases) {
    UseProxy(c.address);
    Outcome o = Post();
    EXPECT_EQ(o.result, -3) << c.name;
    EXPECT_EQ(o.error, LoadResString(312)) << c.name;
    EXPECT_TRUE(server().Requests().empty()) << c.name;
  }
}

// A ':' in the proxy login belongs to the login: a proxy that asks for Digest
// credentials gets the whole of it as the user name.
TEST_F(TransportTest, AColonInTheProxyLoginStaysInTheLogin) {
  // The proxy refuses with -3 and the 311 text after two CONNECTs. The first carries no
  // Proxy-Authorization, and the second starts a Digest header naming the whole login.
  UseProxy(server().DigestProxyAddress(), "dom:user", "pass:word");
  Outcome o = Post();
  EXPECT_EQ(o.result, -3);
  EXPECT_EQ(o.error, LoadResString(311));
  auto requests = server().DigestProxyRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "CONNECT");
  EXPECT_EQ(requests[0].Header("Proxy-Authorization"), "");
  EXPECT_TRUE(requests[1].Header("Proxy-Authorization").starts_with("Digest username=\"dom:user\""))
      << requests[1].Header("Proxy-Authorization");
}

}  // namespace
