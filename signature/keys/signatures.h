// Signatures of the network: a digest (MD5 or SHA-256) over the signed bytes and the
// nine-byte trailer, wrapped in a PKCS#1 DigestInfo and signed with PKCS#1 v1.5 type 1
// by the key's engine; carried as a signature packet, usually in radix-64 armour.
#pragma once

#include <cstdint>

#include "signature/codec/signature_packet.h"
#include "signature/frame/library.h"

// Hash types as callers pass them.
enum SignatureHashType : int {
  HashTypeMd5 = 1,
  HashTypeSha256 = 2,
};

inline constexpr int kSignatureTrailerLength = 9;

// Signs `data` (then the certified identifier, when given, then the trailer) with the
// signing key on `engine`. Class 16 with a certified identifier, else 1. The record
// (the caller's, else a local one) receives the signature. Without an output text (null
// or capacity <= 0) returns 0; otherwise writes the armoured signature packet and trust
// 0xC7 and returns the armour's length. ERR_NOT_SUPPORTED without a signing slot,
// ERR_BAD_ALGORITHM for another hash type, the engine's code when signing fails.
[[nodiscard]] int MakeSignature(const uint8_t* data, int length, KeyHandle* signer, char* output,
                                int capacity, const char* certifiedUserId,
                                SignatureRecord* record, CryptoEngine* engine, int hashType);

// Checks a signature over `data` (and the certified identifier, when given) with the
// public key on `engine`. A signature text of positive length is decoded into the
// record (the caller's, else a local one); otherwise the record is used as it stands.
// Returns 0 when valid; ERR_BAD_SIGNATURE when the digest prefix differs (the engine is
// not asked) or the engine refuses; ERR_BAD_ALGORITHM for an unknown hash identifier;
// ERR_BAD_PACKET for a record whose hashed part is longer than 32 bytes.
[[nodiscard]] int CheckSignature(const uint8_t* data, int length, const char* signatureText,
                                 int signatureLength, KeyHandle* publicKey,
                                 const char* certifiedUserId, SignatureRecord* record,
                                 CryptoEngine* engine);

// Sets the time to now when it is 0, writes class, signer serial and time as the hashed
// part and sets the hashed length. Returns 9.
int FillSignatureTrailer(SignatureRecord* record);

// The MD5 digest of the data into 16 bytes.
void Md5Digest(const uint8_t* data, int length, uint8_t* out);
