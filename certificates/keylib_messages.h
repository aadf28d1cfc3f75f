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
// When any file cannot be opened: + path + "\n"; appended, save for the private-key
// file, where it replaces the text.
inline constexpr std::string_view kOpenFile = "Error open file: ";

// Keys on a token. A PKCS#11 return value follows "Error: " as unsigned decimal text.
// "Loading library " + module name + " failed.\n".
inline constexpr std::string_view kLoadingLibrary = "Loading library ";
inline constexpr std::string_view kLoadingLibraryFailed = " failed.\n";
inline constexpr std::string_view kGetFunctionListEntry = "Getting GetFunctionList function failed.\n";
inline constexpr std::string_view kGetFunctionList = "Getting function list failed.\n";
// "Initializing library " + module name + " is failed.".
inline constexpr std::string_view kInitializingLibrary = "Initializing library ";
inline constexpr std::string_view kInitializingLibraryFailed = " is failed.";
inline constexpr std::string_view kSlotCount = "Getting number of connected slots failed";
inline constexpr std::string_view kNoSlots = "No slots available";
inline constexpr std::string_view kSlotList = "Getting list of connected slots failed";
inline constexpr std::string_view kSlotInfo = "Getting slot info failed";
// "Slot for " + token name + " not found".
inline constexpr std::string_view kSlotFor = "Slot for ";
inline constexpr std::string_view kSlotNotFound = " not found";
inline constexpr std::string_view kOpenSession = "Opening Session is failed.";
inline constexpr std::string_view kLogin = "Logging in failed.";
inline constexpr std::string_view kGenerateKeyPair = "Generation key pair on token failed";
inline constexpr std::string_view kReadPublicKey = "Getting public key from token failed";
inline constexpr std::string_view kSignInit = "Sign init failed\nError: ";
inline constexpr std::string_view kSignatureSize = "Determine signature size failed\nError: ";
inline constexpr std::string_view kTokenSign = "Sign failed\nError: ";
inline constexpr std::string_view kSignVerify = "Sign verify failed";
inline constexpr std::string_view kWriteCertObject = "Write cert on token failed.\nError: ";
inline constexpr std::string_view kFindObjectInit = "Find object init failed";
inline constexpr std::string_view kGetAttributeValue = "Get attribute value failed";
inline constexpr std::string_view kSignerPublicKey = "Signer public key not found";

}  // namespace Keylib::Messages
