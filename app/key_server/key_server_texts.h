// The messages of the key-server exchange, by string-table entry.
#pragma once

namespace key_server_text {
// The server's own error codes.
inline constexpr unsigned kParameterMissed = 215;  // code 1; 216 to 218 follow for 2 to 4
inline constexpr unsigned kMissingKeyCard = 222;   // code 5, upload only
inline constexpr unsigned kContactSupport = 230;   // any other code, key card
inline constexpr unsigned kUnknownError = 314;     // any other code, upload
// Transport.
inline constexpr unsigned kCertificateNotVerified = 301;  // %s the reason
inline constexpr unsigned kTimedOut = 302;
inline constexpr unsigned kReplyTooLong = 303;  // %d the limit
inline constexpr unsigned kHttpStatus = 304;    // %d the status
inline constexpr unsigned kNoLibrary = 305;
inline constexpr unsigned kProxyCredentials = 311;
inline constexpr unsigned kProxyUnreachable = 312;
inline constexpr unsigned kConnectionFailed = 313;  // the library's reason follows
inline constexpr unsigned kCertificateFileUnreadable = 315;  // %s the file
// Values refused before sending, or in the reply.
inline constexpr unsigned kLoginTooLong = 306;
inline constexpr unsigned kPasswordTooLong = 307;
inline constexpr unsigned kPublicKeyTooLong = 308;
inline constexpr unsigned kUploadTooLong = 309;
inline constexpr unsigned kValueTooLong = 310;  // %d the limit
inline constexpr unsigned kValueWithNul = 447;  // %s the item's name
inline constexpr unsigned kNotBase64 = 448;     // %s the item's name
}  // namespace key_server_text
