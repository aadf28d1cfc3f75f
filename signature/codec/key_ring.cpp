#include "signature/codec/key_ring.h"

#include <openssl/crypto.h>

#include "signature/codec/packet_io.h"
#include "signature/codec/phrase_key.h"
#include "signature/codec/trust_packet.h"
#include "signature/frame/lib_error.h"
#include "signature/frame/secure_buffer.h"

namespace {

// Room for one packet body beyond the output's own capacity.
constexpr int kScratchSlack = 2048;

// Fills `body` through `fill` in the scratch buffer and frames it into `out`.
template <typename Fill>
int WriteFramed(PacketStream& out, OwnedBuffer& scratch, int tag, Fill&& fill) {
  PacketBody body;
  body.Init(scratch.data(), scratch.size(), StreamWrite, tag);
  fill(body);
  return WritePacket(out, body);
}

int WriteTrust(PacketStream& out, OwnedBuffer& scratch, uint8_t value) {
  return WriteFramed(out, scratch, TagTrust,
                     [&](PacketBody& body) { WriteTrustPacket(body, TrustRecord{value, 0}); });
}

}  // namespace

int ParseKeyRing(const uint8_t* data, int length, KeyMaterial* key, const char* phrase,
                 SignatureRecord* signature, char* userId, int userIdSize,
                 KeyPosition* position) {
  int rc = RunLibEntry([&] {
    if (length < 0 || (!data && length > 0)) ThrowLibError(ERR_BAD_ARGUMENT);
    PacketStream stream;
    stream.Init(data, length);
    for (;;) {
      int start = stream.Position();
      PacketBody body;
      int packetLength = ReadPacketHeader(stream, &body);
      if (packetLength == 0) break;
      switch (body.tag) {
        case TagSignature:
          if (signature) ReadSignaturePacket(body, signature);
          break;
        case TagSecretKey:
        case TagPublicKey:
          if (position) *position = KeyPosition{data + start, packetLength};
          if (key) ReadKeyPacketWithPhrase(body, key, phrase);
          break;
        case TagUserId:
          if (userId) ReadPacketString(body, userId, userIdSize, body.Size());
          break;
        default:
          break;
      }
    }
    return 0;
  });
  if (rc < 0 && key) Wipe(*key);
  return rc;
}

int BuildKeyRing(uint8_t* output, int capacity, const KeyMaterial* key, const char* phrase,
                 const SignatureRecord* signature, const char* userId, KeyPosition* position,
                 const uint8_t* iv, int ivLength) {
  if (!signature && !key) return 0;
  if (!output) return ERR_BAD_ARGUMENT;
  PacketStream out;
  out.Init(output, capacity, StreamWrite);
  int rc = RunLibEntry([&] {
    long scratchSize = static_cast<long>(out.capacity) + kScratchSlack;
    if (scratchSize > INT32_MAX) ThrowLibError(ERR_NO_MEMORY);
    OwnedBuffer scratch;
    scratch.Allocate(static_cast<int>(scratchSize));
    if (scratch.empty()) ThrowLibError(ERR_NO_MEMORY);

    if (signature) {
      WriteFramed(out, scratch, TagSignature,
                  [&](PacketBody& body) { WriteSignaturePacket(body, *signature); });
      WriteTrust(out, scratch, kTrustAfterSignature);
      return out.Size();
    }
    int start = out.Position();
    int packetLength = WriteFramed(out, scratch, key->tag, [&](PacketBody& body) {
      WriteKeyPacketWithPhrase(body, *key, phrase, iv, ivLength);
    });
    if (position) *position = KeyPosition{output + start, packetLength};
    bool isPublic = key->tag == TagPublicKey;
    if (isPublic) WriteTrust(out, scratch, kTrustAfterPublicKey);
    if (userId) {
      WriteFramed(out, scratch, TagUserId,
                  [&](PacketBody& body) { WritePacketString(body, userId, -1); });
      if (isPublic) WriteTrust(out, scratch, kTrustAfterUserId);
    }
    return out.Size();
  });
  if (rc < 0 && out.Size() > 0) OPENSSL_cleanse(output, static_cast<size_t>(out.Size()));
  return rc;
}
