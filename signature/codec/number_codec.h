// Numbers in packets: a two-byte big-endian bit count, then the number's bytes
// big-endian without leading zero bytes. In records a number lives right-aligned in a
// fixed field.
#pragma once

#include <cstdint>

#include "signature/codec/idea_cfb.h"
#include "signature/codec/packet_stream.h"

// Reads one number right-aligned into `field` (zeroed first). A bit count of 0 or
// more bytes than the field holds: ERR_BAD_LENGTH. With a checksum the bit-count
// bytes and the number's bytes in clear are added to it; with a cipher the stream is
// resynchronised and the bytes deciphered in place. Returns the bytes consumed.
int ReadSecretNumber(PacketStream& stream, uint8_t* field, int fieldLength, uint16_t* checksum,
                     IdeaCfb* cipher);

// Writes the number of a right-aligned field (an all-zero field as bit count 0 and no
// bytes); checksum and cipher as for the reader, the sum taken over the clear bytes.
// Returns the bytes written.
int WriteNumber(PacketStream& stream, const uint8_t* field, int fieldLength, uint16_t* checksum,
                IdeaCfb* cipher);
