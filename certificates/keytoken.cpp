#include <optional>

#include "certificates/keylib.h"
#include "certificates/keytoken_context.h"
#include "certificates/token_modules.h"

namespace Keylib {

TokenContext::~TokenContext() { ReleaseTokenContext(*this); }

void ReleaseTokenContext(TokenContext& context) {
  for (TokenSession* session : {&context.main, &context.signer}) {
    if (!session->open) continue;
    if (context.functions) {
      (void)context.functions->C_Logout(session->handle);
      // Only our own session: C_CloseAllSessions would also close sessions that others
      // in the process hold on the same slot.
      (void)context.functions->C_CloseSession(session->handle);
    }
    *session = TokenSession{};
  }
  if (context.functions && context.initializedHere) (void)context.functions->C_Finalize(nullptr);
  context.functions = nullptr;
  context.initializedHere = false;
  if (context.module) {
    (void)FreeLibrary(context.module);
    context.module = nullptr;
  }
  context.certificate.reset();
  context.key.reset();
}

int createKeyToken(const char* folder, std::string& error, cert request, const char* tokenName,
                   TokenType type, const char* pin, const char* /*pfxPassword*/, Bits bits,
                   const char* signerTokenName, const char* signerPin,
                   const char* signerKeyLabel, int /*keyType*/) {
  const std::optional<std::string_view> moduleName = TokenModuleName(static_cast<int>(type));
  if (!moduleName) return 1;

  TokenContext context;
  if (!InitializeTokenModule(context, *moduleName, error)) return 1;
  if (const int outcome = OpenTokenSession(context, context.main, tokenName, type, pin, error)) {
    return outcome;
  }
  const bool withSigner = signerTokenName && *signerTokenName;
  if (withSigner &&
      OpenTokenSession(context, context.signer, signerTokenName, type, signerPin, error) != 0) {
    return 1;
  }
  if (!GenerateKeyPairForCert(context, static_cast<int>(bits), error)) return 1;
  if (!ReadTokenPublicKey(context, error)) return 1;

  const bool noAuthorityKeyId = !signerKeyLabel || !*signerKeyLabel;
  X509* made = nullptr;
  EVP_PKEY* key = context.key.get();
  const bool built = createX509(&made, &key, error, request, noAuthorityKeyId);
  context.certificate.reset(made);
  if (!built) return 1;

  if (!withSigner) {
    if (!SignCertificateOnToken(context.functions, context.main.handle, context.certificate.get(),
                                context.privateKey, context.publicKey, type, error)) {
      return 1;
    }
  } else {
    // The signer's signature is checked with the signer's own public key; the new key
    // has nothing to do with it.
    SignerKey signer;
    if (!FindSignerKey(context.functions, context.signer.handle,
                       signerKeyLabel ? signerKeyLabel : "", signer, error) ||
        !SignCertificateOnToken(context.functions, context.signer.handle,
                                context.certificate.get(), signer.privateKey, signer.publicKey,
                                type, error)) {
      return 1;
    }
  }

  X509* certificate = context.certificate.get();
  if (!writeCertificate(&certificate, folder, error)) return 1;
  if (!WriteCertificateToToken(context, error)) return 1;
  return 0;  // the context is released on the way out
}

}  // namespace Keylib
