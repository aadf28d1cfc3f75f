#include "signature/keys/signatures.h"
#include "signature/messages/message_entry.h"
#include "signature/messages/messages.h"

namespace {
// One process-wide setting, like the rest of the library's state.
int g_signatureHash = HashTypeMd5;
}  // namespace

int SetSignatureHash(int hashType) {
  if (hashType != HashTypeMd5 && hashType != HashTypeSha256) return ERR_BAD_ALGORITHM;
  g_signatureHash = hashType;
  return 0;
}

int CurrentSignatureHash() { return g_signatureHash; }
