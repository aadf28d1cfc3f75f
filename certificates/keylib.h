// Keylib: RSA keys, self-signed X.509 certificates, PEM key files and PKCS#12 files, and
// key pairs with their certificates on PKCS#11 tokens.
//
// The public interface of libkeylib. Link it with `pkg-config --cflags --libs keylib`.
// Every function takes NUL-terminated strings and a std::string of the caller's for
// error messages: a failing step replaces the text with its English message; a file that
// cannot be opened appends "Error open file: ", the path and a line end (for the private
// key the same text replaces the error text). Success never clears the text.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#if defined(__GNUC__)
#define KEYLIB_API __attribute__((visibility("default")))
#else
#define KEYLIB_API
#endif

// OpenSSL's certificate and key types (X509, EVP_PKEY); callers that hand in their own
// objects include <openssl/x509.h> and <openssl/evp.h> themselves.
struct x509_st;
struct evp_pkey_st;

namespace Keylib {

// RSA modulus length in bits.
enum Bits : int {
  Bits1024 = 1024,
  Bits2048 = 2048,
};

// Which PKCS#11 module family a token belongs to; an index into the token-module list.
enum TokenType : int {
  TokenETokenJaCarta = 0,  // "etpkcs11.dll", with "jcPKCS11-2.dll" tried first
  TokenRutoken = 1,        // "rtPKCS11.dll"; signs the bare digest
  TokenIsbc = 2,           // "isbc_pkcs11_main.dll"; the PIN goes to the token unchanged
};

// The certificate request. Subject strings are UTF-8, by index:
//   0 C, 1 L, 2 O, 3 OU, 4 CN, 5 SN, 6 GN, 7 emailAddress, 8 street, 9 ST, 10 title,
//   11 description. An empty string leaves the attribute out.
struct cert {
  int32_t serial = 0;
  int64_t notBefore = 0;  // seconds since 1970-01-01 UTC
  int64_t notAfter = 0;
  std::array<std::string, 12> first;  // carried along; no function reads it
  std::array<std::string, 12> subject;
};

// Makes an RSA key of `bits` (key type 6 is RSA) and a self-signed certificate, and
// writes into `folder` the PKCS#12 file (PFX password), the PEM private key (key
// password, AES-256-CBC) and the PEM certificate. Every step is tried; true only when
// all succeeded. Files of the steps that succeeded stay.
[[nodiscard]] KEYLIB_API bool createKey(const char* folder, std::string& error, cert request,
                                        const char* keyPassword, const char* pfxPassword,
                                        Bits bits, int keyType);

// Makes an RSA key pair of `bits` on the PKCS#11 token named "model\label" (trailing
// white space of the name is ignored), logged in with the PIN; builds a certificate for
// its public key, has the token sign it (sha256WithRSAEncryption, else
// sha1WithRSAEncryption, each checked on the token), writes it into `folder` as PEM and
// stores it on the token beside the key pair, all three objects labelled "quilo" and the
// local time. The PFX password and the last argument are not read.
// With a signer token name, that token's key named by the signer key label (its subject,
// ':' and its label from the sixth character on) signs the certificate instead.
// Result: 0 success; the token's PKCS#11 return value when opening the session or
// logging in on the token fails (160 for a wrong PIN); 1 for every other failure, and for
// a type outside TokenType with the error text left as it was. A key pair made before a
// later failure stays on the token.
[[nodiscard]] KEYLIB_API int createKeyToken(const char* folder, std::string& error, cert request,
                                            const char* tokenName, TokenType type,
                                            const char* pin, const char* pfxPassword, Bits bits,
                                            const char* signerTokenName, const char* signerPin,
                                            const char* signerKeyLabel, int keyType);

// Makes an unsigned version 3 certificate for `key` from the request: serial, validity,
// issuer = subject, subject key identifier, "CA:TRUE, pathlen:0". The new certificate is
// stored in *certificate even when a later part of the build fails; the caller frees it.
[[nodiscard]] KEYLIB_API bool createX509(x509_st** certificate, evp_pkey_st** key,
                                         std::string& error, cert request,
                                         bool noAuthorityKeyId);

// File names inside a folder: the folder's last component with its leading separator,
// then "_certificate.pfx", "_private_key.pem" or "_certificate.pem".
[[nodiscard]] KEYLIB_API std::string getCertificatePfxName(std::string folder);
[[nodiscard]] KEYLIB_API std::string getPrivateKeyName(std::string folder);
[[nodiscard]] KEYLIB_API std::string getPublicKeyName(std::string folder);

// Writes the PEM certificate into the folder.
[[nodiscard]] KEYLIB_API bool writeCertificate(x509_st** certificate, const char* folder,
                                               std::string& error);

// Writes the private key into the folder as encrypted PEM under the password (created
// 0600). An empty password is refused.
[[nodiscard]] KEYLIB_API bool writePrivateKey(evp_pkey_st** key, const char* folder,
                                              std::string& error, const char* password);

}  // namespace Keylib
