#include <cstring>

#include "signature/codec/key_ring.h"
#include "signature/keys/armour_buffer.h"
#include "signature/keys/digest_info.h"
#include "signature/keys/signatures.h"

int CheckSignature(const uint8_t* data, int length, const char* signatureText, int signatureLength,
                   KeyHandle* publicKey, const char* certifiedUserId, SignatureRecord* record,
                   CryptoEngine* engine) {
  if (!engine || !engine->VerifyDigestInfo) return ERR_NOT_SUPPORTED;
  SignatureRecord local{};
  SignatureRecord& sig = record ? *record : local;
  if (signatureText && signatureLength > 0) {
    OwnedBuffer packets;
    int decoded = DecodeArmour(signatureText, signatureLength, packets);
    if (decoded < 0) return decoded;
    int rc = ParseKeyRing(packets.data(), decoded, nullptr, nullptr, &sig, nullptr, 0, nullptr);
    if (rc < 0) return rc;
  }
  SignedDigest digest{};
  int rc = DigestSignedBytes(data, length, certifiedUserId, sig, &digest);
  if (rc < 0) return rc;
  if (std::memcmp(digest.prefix, sig.digestPrefix, sizeof(digest.prefix)) != 0)
    return ERR_BAD_SIGNATURE;
  return engine->VerifyDigestInfo(engine, sig.value, kSignatureValueBytes, digest.digestInfo,
                                  digest.digestInfoLength, publicKey);
}
