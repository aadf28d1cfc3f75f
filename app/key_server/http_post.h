// One HTTPS POST to the key server through libcurl, with the server's certificate and
// host name verified, bounded in time and in reply size, through the configured proxy.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct HttpLimits {
  long connectTimeoutSeconds = 30;
  long stallSeconds = 60;              // a transfer without progress for this long ends
  size_t maxReplyBytes = 1024 * 1024;  // a longer reply ends the request
};

[[nodiscard]] HttpLimits CurrentHttpLimits();

// Test seam: other limits while the object lives.
class ScopedHttpLimits {
 public:
  explicit ScopedHttpLimits(const HttpLimits& limits);
  ~ScopedHttpLimits();
  ScopedHttpLimits(const ScopedHttpLimits&) = delete;
  ScopedHttpLimits& operator=(const ScopedHttpLimits&) = delete;

 private:
  std::optional<HttpLimits> previous_;
};

// POSTs `body` to "https://" followed by `address`, through the proxy of Config when it
// is on. 0 with `reply` set to the server's text when the server answered with status
// 200; otherwise -3 with `errorText` set. `errorText` is expected empty on entry: a text
// in it at the end makes the result -3 whatever happened.
[[nodiscard]] int HttpPost(const char* address, std::string_view body, std::string& reply,
                           std::string& errorText);

// The libcurl write callback: appends size x count bytes to the std::string at `sink`
// and returns their number; returns 0 (ending the transfer) for a null sink or when the
// text would grow past the reply limit.
size_t CurlWriteToString(char* data, size_t size, size_t count, void* sink);
