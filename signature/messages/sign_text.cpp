#include "signature/keys/signatures.h"
#include "signature/messages/message_entry.h"
#include "signature/messages/messages.h"

int SignText(const char* text, int length, char* output, int capacity, KeyHandle* secretKey) {
  return SignTextEx(text, length, output, capacity, secretKey, CurrentSignatureHash());
}

int SignTextEx(const char* text, int length, char* output, int capacity, KeyHandle* secretKey,
               int hashType) {
  CryptoEngine* engine = nullptr;
  int rc = ResolveKeyEngine(secretKey, &engine);
  if (rc < 0) return rc;
  const int textLength = TextLength(text, length);
  if (textLength < 0) return textLength;
  return MakeSignature(reinterpret_cast<const uint8_t*>(text), textLength, secretKey, output,
                       capacity, nullptr, nullptr, engine, hashType);
}

int VerifyTextSignature(const char* text, int length, const char* signature, int signatureLength,
                        KeyHandle* publicKey) {
  CryptoEngine* engine = nullptr;
  int rc = ResolveKeyEngine(publicKey, &engine);
  if (rc < 0) return rc;
  const int textLength = TextLength(text, length);
  if (textLength < 0) return textLength;
  const int armourLength = TextLength(signature, signatureLength);
  if (armourLength < 0) return armourLength;
  return CheckSignature(reinterpret_cast<const uint8_t*>(text), textLength, signature,
                        armourLength, publicKey, nullptr, nullptr, engine);
}
