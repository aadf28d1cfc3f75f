#include "signature/keys/key_body.h"

#include <cstring>

#include "signature/frame/secure_buffer.h"
#include "signature/keys/armour_buffer.h"
#include "signature/keys/key_document.h"
#include "signature/keys/key_documents.h"

int ReadKeyBody(const char* body, int length, const char* phrase, KeyMaterial* out, char* userId,
                int userIdSize, KeyPosition* position, OwnedBuffer& packets) {
  std::memset(out, 0, sizeof(*out));
  int decoded = DecodeArmour(body, length, packets);
  if (decoded < 0) return decoded;
  KeyPosition found{};
  int rc = ParseKeyRing(packets.data(), decoded, out, phrase, nullptr, userId, userIdSize, &found);
  if (rc == 0 && !found.packet) rc = ERR_BAD_DOCUMENT;
  if (rc < 0) {
    Wipe(*out);
    return rc;
  }
  if (position) *position = found;
  return 0;
}

void CopyDocumentUserId(char* to, int toSize, const char* from) {
  std::memset(to, 0, static_cast<size_t>(toSize));
  size_t length = strnlen(from, kDocumentUserIdLength);
  if (length > static_cast<size_t>(toSize - 1)) length = static_cast<size_t>(toSize - 1);
  std::memcpy(to, from, length);
}

int ParsePublicKeyBody(const char* body, int length, KeyMaterial* out) {
  if (!body || !out) return ERR_BAD_ARGUMENT;
  OwnedBuffer packets;
  return ReadKeyBody(body, length, nullptr, out, out->userId, kDocumentUserIdLength + 1, nullptr,
                     packets);
}

int ParseSecretKeyBody(const char* body, int length, const char* phrase, KeyMaterial* out) {
  if (!body || !out) return ERR_BAD_ARGUMENT;
  OwnedBuffer packets;
  return ReadKeyBody(body, length, phrase, out, out->userId, kDocumentUserIdLength + 1, nullptr,
                     packets);
}

KeyDocumentInfo KeyOwnerDocumentInfo(const char* type, const KeyMaterial* material, const char* body,
                                     int bodyLength, int binaryLength) {
  KeyDocumentInfo info{};
  info.version = 1;
  std::memcpy(info.type, type, sizeof(info.type));
  CopyDocumentUserId(info.ownerUserId, sizeof(info.ownerUserId), material->userId);
  info.ownerSerial = material->serial;
  info.body = body;
  info.bodyLength = static_cast<uint32_t>(bodyLength);
  info.bodyBinaryLength = static_cast<uint32_t>(binaryLength);
  return info;
}
