#include <climits>
#include <cstring>

#include "signature/keys/armour_buffer.h"
#include "signature/keys/key_document.h"
#include "signature/keys/signatures.h"
#include "signature/messages/message_entry.h"
#include "signature/messages/messages.h"

int MakeSignedMessage(const char* text, int length, char* output, int capacity,
                      KeyHandle* secretKey) {
  return MakeSignedMessageEx(text, length, output, capacity, secretKey, CurrentSignatureHash());
}

int MakeSignedMessageEx(const char* text, int length, char* output, int capacity,
                        KeyHandle* secretKey, int hashType) {
  CryptoEngine* engine = nullptr;
  int rc = ResolveKeyEngine(secretKey, &engine);
  if (rc < 0) return rc;
  const int textLength = TextLength(text, length);
  if (textLength < 0) return textLength;
  // The envelope's reader refuses a body of length 0, so such a message could never be
  // checked.
  if (textLength == 0 || !output) return ERR_BAD_ARGUMENT;
  if (textLength > INT_MAX - kPacketBufferSize) return ERR_NO_MEMORY;

  OwnedBuffer signature;
  if (!AllocateWorkBuffer(signature, textLength + kPacketBufferSize)) return ERR_NO_MEMORY;
  const int signatureLength =
      MakeSignature(reinterpret_cast<const uint8_t*>(text), textLength, secretKey,
                    reinterpret_cast<char*>(signature.data()), signature.size(), nullptr, nullptr,
                    engine, hashType);
  if (signatureLength <= 0) return signatureLength;

  KeyDocumentInfo info{};
  info.version = 1;
  std::memcpy(info.type, kDocSignedMessage, sizeof(info.type));
  const size_t idLength = strnlen(secretKey->userId, sizeof(info.ownerUserId) - 1);
  std::memcpy(info.ownerUserId, secretKey->userId, idLength);
  info.ownerSerial = secretKey->serial;
  info.body = text;
  info.bodyLength = static_cast<uint32_t>(textLength);
  info.bodyBinaryLength = static_cast<uint32_t>(textLength);
  info.signature = reinterpret_cast<const char*>(signature.data());
  info.signatureLength = static_cast<uint32_t>(signatureLength);
  return WriteKeyDocument(output, capacity, &info);
}

int VerifySignedMessage(const char* document, int length, const char** text, int* textLength,
                        KeyHandle* publicKey) {
  CryptoEngine* engine = nullptr;
  int rc = ResolveKeyEngine(publicKey, &engine);
  if (rc < 0) return rc;
  if (!document) return ERR_BAD_ARGUMENT;

  KeyDocumentInfo info{};
  rc = ReadKeyDocument(document, length, &info);
  if (rc < 0) return rc;
  // An empty text holds no document at all: refused like a document of another type.
  if (rc == 0 || std::strcmp(info.type, kDocSignedMessage) != 0) return ERR_WRONG_DOC_TYPE;
  rc = CheckSignature(reinterpret_cast<const uint8_t*>(info.body),
                      static_cast<int>(info.bodyLength), info.signature,
                      static_cast<int>(info.signatureLength), publicKey, nullptr, nullptr, engine);
  if (rc < 0) return rc;
  if (text) *text = info.body;
  if (textLength) *textLength = static_cast<int>(info.bodyLength);
  return rc;
}
