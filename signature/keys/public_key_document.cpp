#include <cstring>

#include "signature/codec/key_ring.h"
#include "signature/frame/radix64.h"
#include "signature/frame/secure_buffer.h"
#include "signature/keys/armour_buffer.h"
#include "signature/keys/key_body.h"
#include "signature/keys/key_document.h"
#include "signature/keys/key_documents.h"
#include "signature/keys/signatures.h"

namespace {

bool IsType(const KeyDocumentInfo& info, const char* type) {
  return info.type[0] == type[0] && info.type[1] == type[1];
}

int CheckCertification(const KeyDocumentInfo& info, const KeyPosition& position,
                       KeyHandle* certifier, CryptoEngine* certifierEngine) {
  if (info.signatureLength == 0) return ERR_BAD_SIGNATURE;
  OwnedBuffer packets;
  int decoded = DecodeArmour(info.signature, static_cast<int>(info.signatureLength), packets);
  if (decoded < 0) return decoded;
  SignatureRecord record{};
  int rc = ParseKeyRing(packets.data(), decoded, nullptr, nullptr, &record, nullptr, 0, nullptr);
  if (rc < 0) return rc;
  return CheckSignature(position.packet, position.length, nullptr, 0, certifier, info.ownerUserId,
                        &record, certifierEngine);
}

}  // namespace

int FindPublicKeyDocument(const char* text, int length, uint32_t serial, KeyMaterial* out,
                          KeyHandle* certifier, CryptoEngine* certifierEngine) {
  if (!text || !out) return ERR_BAD_ARGUMENT;
  if (length < 0) length = static_cast<int>(std::strlen(text));
  KeyDocumentInfo info{};
  int offset = 0;
  for (;;) {
    int consumed = ReadKeyDocument(text + offset, length - offset, &info);
    if (consumed <= 0) return ERR_KEY_NOT_FOUND;
    offset += consumed;
    if (IsType(info, kDocPublicKey) && (serial == 0 || info.ownerSerial == serial)) break;
  }

  OwnedBuffer packets;
  KeyPosition position{};
  int rc = ReadKeyBody(info.body, static_cast<int>(info.bodyLength), nullptr, out, nullptr, 0,
                       &position, packets);
  if (rc == 0 && certifier) rc = CheckCertification(info, position, certifier, certifierEngine);
  if (rc != 0) {
    Wipe(*out);
    return rc;
  }
  CopyDocumentUserId(out->userId, sizeof(out->userId), info.ownerUserId);
  return 0;
}

int MakePublicKeyDocument(char* output, int capacity, const KeyMaterial* material,
                          KeyHandle* signer, CryptoEngine* signerEngine) {
  if (!output || !material) return ERR_BAD_ARGUMENT;
  OwnedBuffer binary, body, signature;
  if (!AllocateWorkBuffer(binary, kPacketBufferSize) || !AllocateWorkBuffer(body, kPacketBufferSize) ||
      !AllocateWorkBuffer(signature, kPacketBufferSize))
    return ERR_NO_MEMORY;
  KeyPosition position{};
  int written = BuildKeyRing(binary.data(), binary.size(), material, nullptr, nullptr,
                             material->userId, &position, nullptr, 0);
  if (written < 0) return written;
  char* bodyText = reinterpret_cast<char*>(body.data());
  int bodyLength = Radix64Encode(binary.data(), written, bodyText, body.size());
  if (bodyLength < 0) return ERR_ENCODE;

  KeyDocumentInfo info = KeyOwnerDocumentInfo(kDocPublicKey, material, bodyText, bodyLength, written);
  if (signer) {
    SignatureRecord record{};
    char* signatureText = reinterpret_cast<char*>(signature.data());
    int signatureLength = MakeSignature(position.packet, position.length, signer, signatureText,
                                        signature.size(), material->userId, &record, signerEngine,
                                        HashTypeMd5);
    if (signatureLength < 0) return signatureLength;
    CopyDocumentUserId(info.signerUserId, sizeof(info.signerUserId), record.signerUserId);
    info.signerSerial = record.signerSerial;
    info.signature = signatureText;
    info.signatureLength = static_cast<uint32_t>(signatureLength);
  }
  return WriteKeyDocument(output, capacity, &info);
}
