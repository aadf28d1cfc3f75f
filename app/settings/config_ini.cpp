/*
 * Reads the optional "./Trovax.ini" on top of the profile-loaded settings: its general section
 * gives the key size, server login, password, address and error display, and its proxy section the
 * proxy settings. Text values replace the current ones only when they are not empty, and the
 * country is always reset to 0.
 */
#include "app/settings/config.h"
#include "platform/registry/private_profile.h"
#include "platform/resources/string_table.h"

namespace {

constexpr const char* kIniFile = "./Trovax.ini";
constexpr size_t kTextBuffer = 255;

// The key-server address of country 0, read as the run helpers read it.
std::string DefaultServerAddress() {
  char buffer[256] = {};
  LoadStringA(109, buffer, 250);
  return buffer;
}

// Reads a text that may be a password; the temporary copy is wiped.
void ReadSecret(const char* section, const char* key, SecureString& target) {
  // Only a non-empty value is taken; the temporary's whole capacity is wiped, not just its length.
  std::string value = GetPrivateProfileStringA(section, key, "", kTextBuffer, kIniFile);
  if (!value.empty()) target = value;
  OPENSSL_cleanse(value.data(), value.capacity());
}

}  // namespace

void Config::LoadIni() {
  keySize = GetPrivateProfileIntA("general", "key_size", 2048, kIniFile);

  std::string login = GetPrivateProfileStringA("general", "login", "", kTextBuffer, kIniFile);
  if (!login.empty()) iniLogin = login;
  ReadSecret("general", "password", iniPassword);

  std::string url = GetPrivateProfileStringA("general", "url", DefaultServerAddress(), kTextBuffer, kIniFile);
  if (!url.empty()) iniServerAddress = url;

  std::string proxyUrl = GetPrivateProfileStringA("proxy", "url", "", kTextBuffer, kIniFile);
  std::string proxyPort = GetPrivateProfileStringA("proxy", "port", "", kTextBuffer, kIniFile);
  // The proxy address is built only when a port is given, so url "proxy" and port "8080" give
  // "proxy:8080"; useProxy depends on the url alone.
  if (!proxyPort.empty()) proxyAddress = proxyUrl + ":" + proxyPort;

  std::string login2 = GetPrivateProfileStringA("proxy", "login", "", kTextBuffer, kIniFile);
  if (!login2.empty()) proxyLogin = login2;
  ReadSecret("proxy", "password", proxyPassword);

  if (!proxyUrl.empty()) useProxy = 1;
  showServerErrors = GetPrivateProfileIntA("general", "show_errors", 0, kIniFile) != 0;
  country = 0;
}
