// Key packets (tags 5 and 6): version, serial, creation time, marker, algorithm, n
// and e; a secret-key packet continues with the cipher byte, the IV block when
// protected, d, p, q, u and the checksum of the secret part.
#pragma once

#include <cstdint>

#include "signature/codec/idea_cfb.h"
#include "signature/codec/packet_stream.h"
#include "signature/frame/library.h"

enum SecretCipher : uint8_t {
  SecretInClear = 0,
  SecretIdeaCfb = 1,
};

// Reads a key packet body into `out`: every field but `userId`, which belongs to the
// user-identifier packet and is left as it is. The tag comes from the body, `bits`
// from the modulus. The secret numbers are decoded in a wiped local copy and reach
// `out` only when the checksum matched (ERR_WRONG_PHRASE otherwise). Returns the bytes
// consumed.
int ReadKeyPacket(PacketBody& body, KeyMaterial* out, IdeaCfb* cipher);

// Writes the key packet body of `material` (its tag must be 5 or 6, else
// ERR_BAD_ARGUMENT). With a cipher the secret part is protected; its IV block is the
// first eight bytes of `iv` when ivLength >= 8, else the serial and the current time,
// each least significant byte first. Returns the bytes written.
int WriteKeyPacket(PacketBody& body, const KeyMaterial& material, IdeaCfb* cipher,
                   const uint8_t* iv, int ivLength);
