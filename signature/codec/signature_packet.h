// Signature packets (tag 2) and the decoded signature they carry.
#pragma once

#include <cstdint>

#include "signature/codec/packet_stream.h"

inline constexpr int kMaxHashedLength = 32;
inline constexpr int kSignatureValueBytes = 256;

enum SignatureClass : int16_t {
  SignatureOverData = 1,
  SignatureKeyCertification = 16,
};

enum HashAlgorithmId : int16_t {
  HashIdMd5 = 1,
  HashIdSha256 = 8,
};

struct SignatureRecord {
  int16_t version;             // 3
  int16_t signatureClass;      // SignatureClass
  int16_t valueBits;           // bit count of the signature value
  uint32_t signerSerial;
  char signerUserId[24];       // NUL-terminated, 20 used; not carried in the packet
  uint32_t time;
  uint8_t hashed[kMaxHashedLength];  // the hashed part as written in the packet
  int16_t hashedLength;
  int16_t publicKeyAlgorithm;  // 1
  int16_t hashAlgorithm;       // HashAlgorithmId
  uint8_t digestPrefix[2];     // the first two bytes of the digest
  uint8_t value[kSignatureValueBytes];  // right-aligned big-endian
};

// Reads a signature packet body into `record`. A hashed part longer than 32 bytes is
// ERR_BAD_PACKET; class, signer serial and time are taken from it only as far as it
// reaches (1, 5 and 9 bytes). `signerUserId` is left as it is. Returns the bytes
// consumed.
int ReadSignaturePacket(PacketBody& body, SignatureRecord* record);

// Writes version 3, the nine-byte hashed part of the record, its algorithms, digest
// prefix and value. Returns the bytes written.
int WriteSignaturePacket(PacketBody& body, const SignatureRecord& record);
