// What one call of Keylib::createKeyToken holds: the module, its sessions, the new
// objects and the certificate. Released on every path when the context goes.
#pragma once

#include <string>
#include <string_view>

#include "certificates/keylib.h"
#include "certificates/keytoken_labels.h"
#include "certificates/keytoken_pkcs11.h"
#include "certificates/openssl_ptr.h"
#include "platform/modules/module_loader.h"

namespace Keylib {

struct TokenSession {
  CK_SESSION_HANDLE handle = CK_INVALID_HANDLE;
  CK_SLOT_ID slot = 0;
  bool open = false;
};

struct TokenContext {
  TokenContext() = default;
  ~TokenContext();  // ReleaseTokenContext
  TokenContext(const TokenContext&) = delete;
  TokenContext& operator=(const TokenContext&) = delete;

  HMODULE module = nullptr;
  CK_FUNCTION_LIST* functions = nullptr;
  // Only a C_Initialize of our own is ours to end: when the module was already
  // initialised, others in the process (the token engines) still use it.
  bool initializedHere = false;
  TokenSession main;
  TokenSession signer;
  CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;
  CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
  X509Ptr certificate;
  PkeyPtr key;  // the token's public key, carried into the certificate
  TokenLabels labels;
};

// Logs out of and closes our sessions (main, then signer), finalises the module when
// this call initialised it, releases it and frees the certificate and the key. Safe to
// run more than once.
void ReleaseTokenContext(TokenContext& context);

// Loads the module (for "etpkcs11.dll", "jcPKCS11-2.dll" first), gets its function list
// and initialises it; an already initialised module is used as it is.
[[nodiscard]] bool InitializeTokenModule(TokenContext& context, std::string_view moduleName,
                                         std::string& error);

// Finds the slot whose token is named `tokenName`, opens a read-write session on it and
// logs in as the user. 0 on success; 1 when the slot is not found; the PKCS#11 return
// value when the session cannot be opened or the login fails.
[[nodiscard]] int OpenTokenSession(TokenContext& context, TokenSession& session,
                                   const char* tokenName, TokenType type, const char* pin,
                                   std::string& error);

// Labels the new key pair and generates it on the main session.
[[nodiscard]] bool GenerateKeyPairForCert(TokenContext& context, int bits, std::string& error);

// Reads the new public key off the token into context.key.
[[nodiscard]] bool ReadTokenPublicKey(TokenContext& context, std::string& error);

// Signs the certificate with `signingKey` and checks the signature with `verifyingKey`,
// both on `session`: sha256WithRSAEncryption first, sha1WithRSAEncryption when that
// fails. A Rutoken (type 1) signs the bare digest, the others the PKCS#1 DigestInfo.
[[nodiscard]] bool SignCertificateOnToken(CK_FUNCTION_LIST* functions, CK_SESSION_HANDLE session,
                                          X509* certificate, CK_OBJECT_HANDLE signingKey,
                                          CK_OBJECT_HANDLE verifyingKey, TokenType type,
                                          std::string& error);

// Stores the certificate on the main session as an X.509 certificate object with the key
// pair's label and identifier.
[[nodiscard]] bool WriteCertificateToToken(TokenContext& context, std::string& error);

struct SignerKey {
  CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
  CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;
};

// The RSA private key on the session named `signerKeyLabel` ("<subject>:<label from its
// sixth character on>") and the public key of its pair (the same CKA_ID and CKA_LABEL).
// False when the search fails or no key matches.
[[nodiscard]] bool FindSignerKey(CK_FUNCTION_LIST* functions, CK_SESSION_HANDLE session,
                                 std::string_view signerKeyLabel, SignerKey& found,
                                 std::string& error);

}  // namespace Keylib
