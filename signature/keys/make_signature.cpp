#include <cstring>

#include "signature/codec/key_ring.h"
#include "signature/codec/codec_utils.h"
#include "signature/frame/clock.h"
#include "signature/frame/radix64.h"
#include "signature/frame/secure_buffer.h"
#include "signature/keys/armour_buffer.h"
#include "signature/keys/digest_info.h"
#include "signature/keys/signatures.h"

int FillSignatureTrailer(SignatureRecord* record) {
  if (record->time == 0) record->time = LibNow();
  record->hashed[0] = static_cast<uint8_t>(record->signatureClass);
  const uint32_t serial = record->signerSerial;
  const uint32_t time = record->time;
  for (int i = 0; i < 4; ++i) {
    record->hashed[1 + i] = static_cast<uint8_t>(serial >> (24 - 8 * i));
    record->hashed[5 + i] = static_cast<uint8_t>(time >> (24 - 8 * i));
  }
  record->hashedLength = kSignatureTrailerLength;
  return kSignatureTrailerLength;
}

int MakeSignature(const uint8_t* data, int length, KeyHandle* signer, char* output, int capacity,
                  const char* certifiedUserId, SignatureRecord* record, CryptoEngine* engine,
                  int hashType) {
  if (!engine || !engine->SignDigestInfo) return ERR_NOT_SUPPORTED;
  if (!signer) return ERR_BAD_ARGUMENT;
  SignatureRecord local{};
  SignatureRecord& sig = record ? *record : local;
  std::memset(&sig, 0, sizeof(sig));
  sig.version = 3;
  sig.signatureClass = certifiedUserId ? SignatureKeyCertification : SignatureOverData;
  sig.signerSerial = signer->serial;
  std::memcpy(sig.signerUserId, signer->userId, sizeof(sig.signerUserId));
  sig.signerUserId[sizeof(sig.signerUserId) - 1] = '\0';
  sig.time = LibNow();
  FillSignatureTrailer(&sig);
  sig.publicKeyAlgorithm = 1;
  switch (hashType) {
    case HashTypeMd5: sig.hashAlgorithm = HashIdMd5; break;
    case HashTypeSha256: sig.hashAlgorithm = HashIdSha256; break;
    default: return ERR_BAD_ALGORITHM;
  }

  SignedDigest digest{};
  int rc = DigestSignedBytes(data, length, certifiedUserId, sig, &digest);
  if (rc < 0) return rc;
  std::memcpy(sig.digestPrefix, digest.prefix, sizeof(sig.digestPrefix));
  rc = engine->SignDigestInfo(engine, digest.digestInfo, digest.digestInfoLength, sig.value,
                              kSignatureValueBytes, signer);
  if (rc != 0) return rc;
  sig.valueBits = static_cast<int16_t>(MpiBitLength(sig.value, kSignatureValueBytes));

  if (!output || capacity <= 0) return 0;
  OwnedBuffer packets;
  if (!AllocateWorkBuffer(packets, kPacketBufferSize)) return ERR_NO_MEMORY;
  int written = BuildKeyRing(packets.data(), packets.size(), nullptr, nullptr, &sig, nullptr,
                             nullptr, nullptr, 0);
  if (written < 0) return written;
  int armoured = Radix64Encode(packets.data(), written, output, capacity);
  return armoured < 0 ? ERR_ENCODE : armoured;
}
