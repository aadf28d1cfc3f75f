#include <cstring>

#include "signature/codec/key_ring.h"
#include "signature/frame/radix64.h"
#include "signature/frame/secure_buffer.h"
#include "signature/keys/armour_buffer.h"
#include "signature/keys/key_body.h"
#include "signature/keys/key_document.h"
#include "signature/keys/key_documents.h"

namespace {

constexpr int kSecretArmourSize = 4096;

}  // namespace

int ParseSecretKeyDocument(const char* text, int length, const char* phrase, KeyMaterial* out) {
  if (!text || !out) return ERR_BAD_ARGUMENT;
  KeyDocumentInfo info{};
  int consumed = ReadKeyDocument(text, length, &info);
  if (consumed < 0) return consumed;
  if (consumed == 0 || info.type[0] != kDocSecretKey[0] || info.type[1] != kDocSecretKey[1])
    return ERR_WRONG_DOC_TYPE;
  OwnedBuffer packets;
  int rc = ReadKeyBody(info.body, static_cast<int>(info.bodyLength), phrase, out, nullptr, 0,
                       nullptr, packets);
  if (rc < 0) return rc;
  CopyDocumentUserId(out->userId, sizeof(out->userId), info.ownerUserId);
  return 0;
}

int MakeSecretKeyDocument(char* output, int capacity, const char* phrase,
                          const KeyMaterial* material, const uint8_t* iv, int ivLength) {
  if (!output || !material) return ERR_BAD_ARGUMENT;
  OwnedBuffer binary, text;
  if (!AllocateWorkBuffer(binary, kPacketBufferSize) || !AllocateWorkBuffer(text, kSecretArmourSize))
    return ERR_NO_MEMORY;
  int written = BuildKeyRing(binary.data(), binary.size(), material, phrase, nullptr,
                             material->userId, nullptr, iv, ivLength);
  if (written < 0) return written;
  char* bodyText = reinterpret_cast<char*>(text.data());
  int bodyLength = Radix64Encode(binary.data(), written, bodyText, text.size());
  if (bodyLength < 0) return ERR_ENCODE;

  KeyDocumentInfo info = KeyOwnerDocumentInfo(kDocSecretKey, material, bodyText, bodyLength, written);
  return WriteKeyDocument(output, capacity, &info);
}
