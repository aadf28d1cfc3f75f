// Digests of signed bytes and their PKCS#1 v1.5 DigestInfo (RFC 8017, section 9.2).
#pragma once

#include <cstdint>

#include "signature/codec/signature_packet.h"

inline constexpr int kMaxDigestInfoLength = 19 + 32;

struct SignedDigest {
  uint8_t digestInfo[kMaxDigestInfoLength];
  int digestInfoLength;
  uint8_t prefix[2];  // the digest's first two bytes
};

// Digests the data, the certified identifier (when given, without terminator) and the
// record's hashed part (hashedLength bytes) with the record's hash identifier (1 MD5,
// 8 SHA-256) and builds the DigestInfo. ERR_BAD_ALGORITHM for another identifier,
// ERR_BAD_PACKET for a hashed length outside 0 to 32, ERR_NO_MEMORY when the digest
// cannot be computed.
[[nodiscard]] int DigestSignedBytes(const uint8_t* data, int length, const char* certifiedUserId,
                                    const SignatureRecord& record, SignedDigest* out);
