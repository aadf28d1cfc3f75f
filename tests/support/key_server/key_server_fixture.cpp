#include "tests/support/key_server/key_server_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "platform/resources/deployment_data.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kServerPath = "/cgi-bin/java_keys.cgi";
constexpr const char* kTinyproxy = "/usr/bin/tinyproxy";

std::string Python() {
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

bool OnPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string folder(rest.substr(0, colon));
    if (access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAtomically(const std::string& path, const std::string& bytes) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + tmp);
  }
  fs::rename(tmp, path);
}

// Starts a program with its output going to `logPath`; its process id. The program is
// ended when the test process ends, however it ends.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& logPath) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log < 0) throw std::runtime_error("cannot open " + logPath);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, 0) < 0 || dup2(log, 1) < 0 || dup2(log, 2) < 0) _exit(127);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(log);
  if (pid < 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

bool Exited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

// A port nobody listens on at this moment.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("no free port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

// Sends `request` to the loopback port and returns all it answers until it closes.
std::string Exchange(int port, const std::string& request) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("no socket");
  timeval limit{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  std::string reply;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    for (ssize_t n; (n = recv(fd, buffer, sizeof(buffer), 0)) > 0;) reply.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return reply;
}

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

const char* ActionName(ScriptedReply::Action action) {
  switch (action) {
    case ScriptedReply::Action::Reply: return "reply";
    case ScriptedReply::Action::Stall: return "stall";
    case ScriptedReply::Action::Endless: return "endless";
    case ScriptedReply::Action::Close: return "close";
  }
  return "reply";
}

const char* HandshakeName(KeyServerFixture::Handshake handshake) {
  switch (handshake) {
    case KeyServerFixture::Handshake::Trusted: return "trusted";
    case KeyServerFixture::Handshake::WrongName: return "wrong-name";
    case KeyServerFixture::Handshake::Stall: return "stall";
  }
  return "trusted";
}

RecordedRequest ParseRecord(const std::string& bytes) {
  RecordedRequest request;
  size_t end = bytes.find("\n\n");
  std::string head = bytes.substr(0, end);
  if (end != std::string::npos) request.body = bytes.substr(end + 2);
  size_t lineEnd = head.find('\n');
  std::string first = head.substr(0, lineEnd);
  size_t blank = first.find(' ');
  request.method = first.substr(0, blank);
  if (blank != std::string::npos) request.path = first.substr(blank + 1);
  while (lineEnd != std::string::npos) {
    size_t start = lineEnd + 1;
    lineEnd = head.find('\n', start);
    std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    size_t colon = line.find(": ");
    if (colon != std::string::npos) request.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
  }
  return request;
}

std::vector<RecordedRequest> ReadRecords(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().extension() == ".req") names.push_back(entry.path().string());
  }
  std::sort(names.begin(), names.end());
  std::vector<RecordedRequest> requests;
  for (const std::string& name : names) requests.push_back(ParseRecord(ReadAll(name)));
  return requests;
}

void ClearRecords(const std::string& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove(entry.path(), ec);
}

}  // namespace

std::string RecordedRequest::Header(std::string_view name) const {
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  for (const auto& [key, value] : headers) {
    if (lower(key) == lower(name)) return value;
  }
  return {};
}

std::string KeyServerFixture::Missing() {
  if (!OnPath(Python())) return "python3 is not installed";
  if (!OnPath("openssl")) return "openssl is not installed";
  return {};
}

std::string KeyServerFixture::ProxyMissing() {
  return access(kTinyproxy, X_OK) == 0 ? std::string() : "tinyproxy is not installed";
}

KeyServerFixture& KeyServerFixture::Instance() {
  static KeyServerFixture fixture;
  return fixture;
}

KeyServerFixture::KeyServerFixture() {
  std::string base = fs::temp_directory_path().string() + "/trovax-key-server-XXXXXX";
  if (!mkdtemp(base.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = base;
  Start();
  Reset();
}

KeyServerFixture::~KeyServerFixture() {
  for (const Tinyproxy& proxy : proxies_) Stop(proxy.pid);
  Stop(serverPid_);
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void KeyServerFixture::Start() {
  serverPid_ = Spawn({Python(), TROVAX_KEY_SERVER_SCRIPT, "--dir", dir_}, dir_ + "/server.log");
  std::string portFile = dir_ + "/port";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(portFile)) {
    bool exited = Exited(serverPid_);
    if (exited || std::chrono::steady_clock::now() > deadline) {
      if (!exited) Stop(serverPid_);
      serverPid_ = -1;
      throw std::runtime_error("the key server did not start: " + ReadAll(dir_ + "/server.log"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream ports(portFile);
  ports >> port_ >> digestProxyPort_;
}

void KeyServerFixture::SetEnvironment() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY", "no_proxy", "NO_PROXY", "SSL_CERT_FILE"}) {
    unsetenv(name);
  }
  setenv("CURL_CA_BUNDLE", CaBundle().c_str(), 1);
  setenv("TROVAX_DEPLOYMENT", (dir_ + "/deployment.strings").c_str(), 1);
  DeploymentLoad load = ReloadDeploymentData();
  if (!load.ok) throw std::runtime_error("deployment file refused: " + load.error);
}

void KeyServerFixture::WriteScript(const std::vector<ScriptedReply>& replies) {
  std::string json = "{\"generation\": " + std::to_string(++generation_) +
                     ", \"handshake\": \"" + HandshakeName(handshake_) +
                     "\", \"replies\": [";
  for (size_t i = 0; i < replies.size(); ++i) {
    if (i) json += ", ";
    json += "{\"action\": \"" + std::string(ActionName(replies[i].action)) +
            "\", \"status\": " + std::to_string(replies[i].status) + ", \"body\": \"" +
            Hex(replies[i].body) + "\"}";
  }
  json += "]}\n";
  WriteAtomically(dir_ + "/script.json", json);
  replies_ = replies;
}

void KeyServerFixture::Reset() {
  handshake_ = Handshake::Trusted;
  WriteScript({});
  ClearRecords(dir_ + "/requests");
  ClearRecords(dir_ + "/proxy");
  for (Tinyproxy& proxy : proxies_) ForgetTraffic(proxy);
  SetEnvironment();
}

void KeyServerFixture::Script(std::vector<ScriptedReply> replies) { WriteScript(replies); }

void KeyServerFixture::SetHandshake(Handshake handshake) {
  handshake_ = handshake;
  WriteScript(replies_);
}

std::vector<RecordedRequest> KeyServerFixture::Requests() const {
  return ReadRecords(dir_ + "/requests");
}

std::vector<RecordedRequest> KeyServerFixture::DigestProxyRequests() const {
  return ReadRecords(dir_ + "/proxy");
}

std::string KeyServerFixture::Address() const {
  return "127.0.0.1:" + std::to_string(port_) + kServerPath;
}

std::string KeyServerFixture::CaBundle() const { return dir_ + "/ca.pem"; }
std::string KeyServerFixture::UntrustedCaBundle() const { return dir_ + "/other-ca.pem"; }

std::string KeyServerFixture::DigestProxyAddress() const {
  return "127.0.0.1:" + std::to_string(digestProxyPort_);
}

std::string KeyServerFixture::ProxyAddress() {
  if (proxyAddress_.empty()) proxyAddress_ = StartTinyproxy(false);
  return proxyAddress_;
}

std::string KeyServerFixture::AuthProxyAddress() {
  if (authProxyAddress_.empty()) authProxyAddress_ = StartTinyproxy(true);
  return authProxyAddress_;
}

std::string KeyServerFixture::StartTinyproxy(bool withAuth) {
  // The port is free when picked; another process may take it before tinyproxy does,
  // so a start that fails is tried again on another port.
  for (int attempt = 0; attempt < 5; ++attempt) {
    int port = FreePort();
    std::string name = dir_ + "/tinyproxy-" + std::to_string(port);
    std::string config = "Port " + std::to_string(port) + "\nListen 127.0.0.1\nTimeout 30\n" +
                         "MaxClients 20\nLogLevel Info\nLogFile \"" + name + ".log\"\n" +
                         "Allow 127.0.0.1\nConnectPort " + std::to_string(port_) + "\n";
    if (withAuth) config += std::string("BasicAuth ") + kProxyLogin + " " + kProxyPassword + "\n";
    WriteAtomically(name + ".conf", config);
    pid_t pid = Spawn({kTinyproxy, "-d", "-c", name + ".conf"}, name + ".out");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool exited = false;
    while (!(exited = Exited(pid)) && std::chrono::steady_clock::now() < deadline) {
      if (Accepts(port)) {
        proxies_.push_back({"127.0.0.1:" + std::to_string(port), name + ".log", port, withAuth, pid});
        ForgetTraffic(proxies_.back());
        return proxies_.back().address;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!exited) Stop(pid);
  }
  throw std::runtime_error("tinyproxy did not start");
}

void KeyServerFixture::ForgetTraffic(Tinyproxy& proxy) const {
  // A connection tinyproxy took a moment ago (the start-up probe's, say) may reach its
  // count only now: the count is settled once it moves by this visit alone.
  int counted = CountedRequests(proxy);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int again = CountedRequests(proxy);
    const bool settled = again == counted + 1;
    counted = again;
    if (settled) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  proxy.countedBefore = counted;
  std::error_code ec;
  proxy.logSeen = static_cast<size_t>(fs::file_size(proxy.log, ec));
  if (ec) proxy.logSeen = 0;
}

int KeyServerFixture::CountedRequests(const Tinyproxy& proxy) const {
  std::string request = "GET http://tinyproxy.stats/ HTTP/1.0\r\nHost: tinyproxy.stats\r\n";
  if (proxy.withAuth) {
    const std::string credentials = std::string(kProxyLogin) + ":" + kProxyPassword;
    std::string encoded(4 * ((credentials.size() + 2) / 3) + 1, '\0');
    encoded.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                                       reinterpret_cast<const unsigned char*>(credentials.data()),
                                                       static_cast<int>(credentials.size()))));
    request += "Proxy-Authorization: Basic " + encoded + "\r\n";
  }
  const std::string page = Exchange(proxy.port, request + "\r\n");
  const std::string label = "Number of requests: ";
  size_t at = page.find(label);
  if (at == std::string::npos) throw std::runtime_error("no count of requests from tinyproxy: " + page);
  return std::atoi(page.c_str() + at + label.size());
}

KeyServerFixture::ProxyTraffic KeyServerFixture::Traffic(const std::string& proxyAddress) {
  auto proxy = std::find_if(proxies_.begin(), proxies_.end(),
                            [&](const Tinyproxy& p) { return p.address == proxyAddress; });
  if (proxy == proxies_.end()) throw std::runtime_error("no tinyproxy of the fixture at " + proxyAddress);
  ProxyTraffic traffic;
  traffic.requests = CountedRequests(*proxy) - proxy->countedBefore - 1;
  ++proxy->countedBefore;
  // A tunnel: a CONNECT request to the server's port, then an established connection.
  const std::string log = ReadAll(proxy->log);
  const std::string tunnel = "): CONNECT 127.0.0.1:" + std::to_string(port_) + " ";
  bool asked = false;
  size_t start = std::min(proxy->logSeen, log.size());
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::string_view line(log.data() + start, end - start);
    if (line.find("Request (file descriptor ") != std::string_view::npos) {
      asked = line.find(tunnel) != std::string_view::npos;
    } else if (asked && line.find("Established connection to host \"127.0.0.1\"") != std::string_view::npos) {
      ++traffic.tunnels;
      asked = false;
    }
    start = end + 1;
  }
  return traffic;
}

void KeyServerTest::SetUp() {
  std::string missing = KeyServerFixture::Missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  server().Reset();
}
