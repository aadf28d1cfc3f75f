// The client's tests: the loopback key server reset, Config without a proxy and on
// country 0, short time limits, English texts.
#pragma once

#include <string>

#include "app/key_server/http_post.h"
#include "app/settings/config.h"
#include "platform/resources/string_table.h"
#include "tests/support/key_server/key_server_fixture.h"

// The stall limit; a stalled exchange must end within this plus 8 seconds.
inline constexpr long kStallSeconds = 1;
// 262144 bytes. A reply of exactly this length passes, and one byte more fails.
inline constexpr size_t kReplyCap = 256 * 1024;

class KeyServerClientTest : public KeyServerTest {
 protected:
  // Config is one shared instance, so every test starts on country 0 with no proxy. Proxy settings
  // left by an earlier UseProxy would otherwise carry over.
  void SetUp() override {
    KeyServerTest::SetUp();
    Config* config = Config::Instance();
    config->country = 0;
    config->useProxy = 0;
    config->proxyAddress.clear();
    config->proxyLogin.clear();
    config->proxyPassword.clear();
  }

  void UseProxy(const std::string& address, const std::string& login = {},
                const std::string& password = {}) {
    Config* config = Config::Instance();
    config->useProxy = 1;
    config->proxyAddress = address;
    config->proxyLogin = login;
    config->proxyPassword = password;
  }

  // Both guards live for the whole test. A test can set narrower limits with its own
  // ScopedHttpLimits.
  ScopedHttpLimits limits_{HttpLimits{5, kStallSeconds, kReplyCap}};
  ForcedUiLanguage english_{UiLanguage::English};
};
