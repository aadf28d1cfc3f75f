// An enciphered data body: a ten-byte check prefix and the data under IDEA in CFB
// mode. Part of the library's interface, unused by the library itself.
#pragma once

#include <cstdint>

#include "signature/codec/idea.h"
#include "signature/codec/packet_stream.h"

struct EncryptedDataKey {
  uint8_t key[kIdeaKeySize];
  uint8_t prefix[8];
};

// Writes the eight prefix bytes and a repeat of their last two, enciphered, then
// resynchronises and writes the data enciphered in place: the caller's data is
// overwritten by its ciphertext. Throws LibError when the stream has no room.
// Returns the bytes written.
int WriteEncryptedData(PacketStream& out, const EncryptedDataKey& key, uint8_t* data, int length);
