// The fixed English messages that Keylib writes into the caller's error text.
#pragma once

#include <string_view>

namespace Keylib::Messages {

inline constexpr std::string_view kNewKeyContext = "Error create new id CTX\n";
inline constexpr std::string_view kKeygenInit = "Error keygen init CTX\n";
inline constexpr std::string_view kKeygenBits = "Error set rsa keygen bits\n";
inline constexpr std::string_view kKeygen = "Error keygen\n";
inline constexpr std::string_view kNewX509 = "Error create new X509\n";
inline constexpr std::string_view kNameX509 = "Error create name X509\n";
// Followed by the attribute's short name and a line end.
inline constexpr std::string_view kNameEntry = "Error add name entry ";
inline constexpr std::string_view kValidity = "Error set validity X509\n";
inline constexpr std::string_view kSign = "Error sign x509 certificate\n";
inline constexpr std::string_view kPkcs12Create = "Error generating a valid PKCS12 certificate\n";
inline constexpr std::string_view kPkcs12Password = "Error PKCS12 password is too long\n";
inline constexpr std::string_view kPkcs12Write = "Error writing PKCS12 certificate\n";
inline constexpr std::string_view kWriteCertificate = "Error write public key\n";
inline constexpr std::string_view kWritePrivateKey = "Error write private key\n";
// Replaces the text when the private-key file cannot be opened: + folder + "\n".
inline constexpr std::string_view kOpenPrivateKey = "Error open file";
// Appended when any file cannot be opened: + path + "\n".
inline constexpr std::string_view kOpenFile = "Error open file: ";

}  // namespace Keylib::Messages
