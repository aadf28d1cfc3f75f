/*
 * Gives CGetKeyCardDlg and PostPublicKey bodies that contact no server: every exchange returns -3
 * and leaves the error text untouched. ServerUrl, ServerHost and ServerPath still split the
 * configured country's key-server address at its first "/".
 */
#include "app/key_server_client.h"

#include "app/config.h"
#include "app/key_server_address.h"

CGetKeyCardDlg::CGetKeyCardDlg(std::string_view login, std::string_view password)
    : CPropertyPage(106), m_login(login), m_password(password) {}

// No field of the page is exchanged.
void CGetKeyCardDlg::DoDataExchange(CDataExchange*) {}

int CGetKeyCardDlg::GetKeyCard(std::string&, std::string&, std::string&, std::string&) { return -3; }

int CGetKeyCardDlg::PutPublicKey(const char*, const char*, std::string&) { return -3; }

int PostPublicKey(const std::string&, std::string_view, std::string_view, const char*, const char*,
                  std::string&, std::string&) {
  return -3;
}

std::string ServerUrl() { return KeyServerAddress(Config::Instance()->country); }

std::string ServerHost() {
  std::string url = ServerUrl();
  return url.substr(0, url.find('/'));
}

std::string ServerPath() {
  std::string url = ServerUrl();
  size_t slash = url.find('/');
  return slash == std::string::npos ? std::string() : url.substr(slash);
}
