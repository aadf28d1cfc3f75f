// The loopback key server of the tests, and tinyproxy in front of it. One server per
// test executable, started at the first use and stopped when the executable ends; each
// test starts from a clean state with Reset (KeyServerTest does it in SetUp).
//
// Started, it points the deployment data (TROVAX_DEPLOYMENT) at itself: the key servers
// of countries 0 and 2 are "127.0.0.1:<port>/cgi-bin/java_keys.cgi", that of country 1
// "localhost:<port>/cgi-bin/java_keys.cgi". It sets CURL_CA_BUNDLE to its test CA and
// clears libcurl's proxy variables, so that nothing outside the test takes part.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct ScriptedReply {
  enum class Action {
    Reply,    // the status and the body
    Stall,    // reads the request and answers nothing for 30 s
    Endless,  // status 200 and a body without end (up to 256 MiB)
    Close,    // reads the request and closes the connection
  };
  Action action = Action::Reply;
  int status = 200;
  std::string body;

  static ScriptedReply Ok(std::string body) { return {Action::Reply, 200, std::move(body)}; }
  static ScriptedReply Status(int status, std::string body = {}) {
    return {Action::Reply, status, std::move(body)};
  }
  static ScriptedReply Stall() { return {Action::Stall, 0, {}}; }
  static ScriptedReply Endless() { return {Action::Endless, 0, {}}; }
  static ScriptedReply Close() { return {Action::Close, 0, {}}; }
};

struct RecordedRequest {
  std::string method;
  std::string path;  // the request target; for the digest proxy the CONNECT target
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (case ignored); empty when there is none.
  [[nodiscard]] std::string Header(std::string_view name) const;
};

class KeyServerFixture {
 public:
  // The process's server, started at the first call. Check Missing() first.
  static KeyServerFixture& Instance();
  // Empty when python3 and openssl are there; otherwise why the server cannot run.
  static std::string Missing();
  // Empty when tinyproxy is there.
  static std::string ProxyMissing();

  ~KeyServerFixture();
  KeyServerFixture(const KeyServerFixture&) = delete;
  KeyServerFixture& operator=(const KeyServerFixture&) = delete;

  // Forgets the recorded requests and the proxies' traffic, goes back to the default
  // reply (status 200, empty body) and the trusted handshake, and sets the environment
  // (deployment file, CA bundle, no proxy variables) again.
  void Reset();
  // The replies to the next requests, in order; the last one is repeated after that.
  void Script(std::vector<ScriptedReply> replies);
  void Reply(std::string body) { Script({ScriptedReply::Ok(std::move(body))}); }
  enum class Handshake {
    Trusted,    // the certificate of the test CA for 127.0.0.1 and localhost
    WrongName,  // a certificate of the test CA made for another host name
    Stall,      // accepts the connection and never answers the TLS handshake
  };
  // How the next connections are met; Reset goes back to Trusted.
  void SetHandshake(Handshake handshake);

  // The requests the server received since Reset, in order.
  [[nodiscard]] std::vector<RecordedRequest> Requests() const;
  // The requests the digest proxy received since Reset.
  [[nodiscard]] std::vector<RecordedRequest> DigestProxyRequests() const;

  int port() const { return port_; }
  // "127.0.0.1:<port>/cgi-bin/java_keys.cgi", an address as the client takes it.
  std::string Address() const;
  // The test CA, and a CA that signed nothing here.
  std::string CaBundle() const;
  std::string UntrustedCaBundle() const;

  // tinyproxy on the loopback address, allowed to tunnel to the server only; started at
  // the first call. The second one asks for Basic credentials kProxyLogin and
  // kProxyPassword.
  std::string ProxyAddress();
  std::string AuthProxyAddress();
  static constexpr const char* kProxyLogin = "trovax";
  static constexpr const char* kProxyPassword = "pr0xy.pass";
  // A proxy that asks for Digest credentials and records what it gets (never tunnels).
  std::string DigestProxyAddress() const;

  // What one of the tinyproxies did since Reset: the tunnels it opened to this server (a
  // CONNECT to the server's port answered by an established connection, in its log) and
  // the requests it counted itself (its statistics page, the fixture's own visits there
  // left out). A client that goes around the proxy leaves both at 0.
  struct ProxyTraffic {
    int tunnels = 0;
    int requests = 0;
  };
  [[nodiscard]] ProxyTraffic Traffic(const std::string& proxyAddress);

 private:
  KeyServerFixture();
  void Start();
  void WriteScript(const std::vector<ScriptedReply>& replies);
  void SetEnvironment();
  struct Tinyproxy {
    std::string address, log;
    int port = 0;
    bool withAuth = false;
    pid_t pid = -1;
    size_t logSeen = 0;      // the log's size at Reset
    int countedBefore = 0;  // requests in its count that are no test's: before Reset, and visits since
  };
  std::string StartTinyproxy(bool withAuth);
  // Its own count of requests, from its statistics page (this visit counted).
  int CountedRequests(const Tinyproxy& proxy) const;
  void ForgetTraffic(Tinyproxy& proxy) const;

  std::string dir_;
  pid_t serverPid_ = -1;
  std::vector<Tinyproxy> proxies_;
  int port_ = 0;
  int digestProxyPort_ = 0;
  std::string proxyAddress_;
  std::string authProxyAddress_;
  int generation_ = 0;
  Handshake handshake_ = Handshake::Trusted;
  std::vector<ScriptedReply> replies_;
};

// The base of tests that talk to the key server: skips when the server cannot run and
// resets it before each test.
class KeyServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  KeyServerFixture& server() { return KeyServerFixture::Instance(); }
};
