// The two exchanges with the key server: the key card with the dealer codes SD, AP and OP
// for a login ("query=getcard"), and the registration of a new public key, whose reply
// carries the network's public key ("query=putpublickey").
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/property_sheet.h"
#include "signature/frame/secure_buffer.h"

// The carrier of one exchange: built on the stack for one request with the login and
// the password; on failure m_errorText says why. Its template (106) is never shown.
class CGetKeyCardDlg : public CPropertyPage {
 public:
  CGetKeyCardDlg(std::string_view login, std::string_view password);

  void DoDataExchange(CDataExchange* dx) override;

  // Fetches the key card and the codes. 0; -3 with m_errorText set (transport failure
  // or a value refused before sending); or the server's error code, m_errorText set for
  // a code other than 0. Outputs are assigned as the reply's items are met.
  [[nodiscard]] int GetKeyCard(std::string& keyCard, std::string& sd, std::string& ap,
                               std::string& op);
  // Registers `publicKey` under `phrase`; PostPublicKey to the country's key server.
  [[nodiscard]] int PutPublicKey(const char* phrase, const char* publicKey, std::string& networkKey);

  std::string m_errorText;
  std::string m_login;
  SecureString m_password;
};

// Builds, sends and parses the upload. 0; -1 for an empty key (nothing sent, `errorText`
// untouched); -3 with `errorText` set; or the server's error code.
[[nodiscard]] int PostPublicKey(const std::string& address, std::string_view login,
                                std::string_view password, const char* phrase, const char* key,
                                std::string& networkKey, std::string& errorText);

// The key-server address of Config's country: host followed by the server path.
[[nodiscard]] std::string ServerUrl();
// The part of ServerUrl before its first "/", and the part from that "/" on.
[[nodiscard]] std::string ServerHost();
[[nodiscard]] std::string ServerPath();
