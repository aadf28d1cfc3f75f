// Key rings: the packet sequences inside key documents and signatures, read into and
// built from records. These are entry functions: they return 0 / a length or the
// failure code, never throw.
#pragma once

#include <cstdint>

#include "signature/codec/packet_tag.h"
#include "signature/codec/signature_packet.h"
#include "signature/frame/library.h"

// Where a key packet lies: its CTB and its full length (header and body).
// Certifications are computed over exactly these bytes.
struct KeyPosition {
  const uint8_t* packet;
  int length;
};

// Reads packets until the data ends. A signature packet fills `signature`; a key
// packet (5 or 6) sets `position` (into `data`) and fills `key`, opening a protected
// secret part with `phrase`; a user-identifier packet fills `userId` with at most
// userIdSize - 1 characters and a NUL; other packets are skipped. The last packet of
// a kind wins; null outputs are not filled. On failure the key output is wiped and
// the other outputs are undefined. Returns 0 or the failure code.
[[nodiscard]] int ParseKeyRing(const uint8_t* data, int length, KeyMaterial* key,
                               const char* phrase, SignatureRecord* signature, char* userId,
                               int userIdSize, KeyPosition* position);

// Writes into `output`: with a signature, the signature packet and trust 0xC7;
// otherwise with a key, its key packet (the secret part protected when a phrase is
// given, with the IV as WriteKeyPacket describes), trust 0x87 after a public key, and
// with a user identifier its packet and, after a public key, trust 0x03. `position`
// points into `output`. With neither record nothing is written and the result is 0.
// Returns the bytes written, or ERR_NO_MEMORY when they do not fit (the partial output
// is wiped), ERR_BAD_ARGUMENT for a null output or a key tag other than 5 or 6.
[[nodiscard]] int BuildKeyRing(uint8_t* output, int capacity, const KeyMaterial* key,
                               const char* phrase, const SignatureRecord* signature,
                               const char* userId, KeyPosition* position, const uint8_t* iv,
                               int ivLength);
