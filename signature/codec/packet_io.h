// Old-format packet framing (RFC 4880, section 4.2) and the small readers and writers
// of packet fields. Everything here runs below an entry function and throws LibError.
#pragma once

#include <cstdint>

#include "signature/codec/packet_stream.h"
#include "signature/codec/packet_tag.h"

// At the end of the data returns 0. Otherwise reads the CTB and the length, sets
// `body` (read mode, over the packet's body in the stream's buffer) and its tag, moves
// the stream past the body and returns the whole packet's length. Not an old-format
// CTB, length type 3, or a body longer than the data left: ERR_BAD_PACKET.
int ReadPacketHeader(PacketStream& stream, PacketBody* body);

// Writes CTB, length and the body's bytes (its `size`); returns the bytes written.
int WritePacket(PacketStream& stream, const PacketBody& body);

uint8_t ReadPacketByte(PacketStream& stream);
uint16_t ReadPacketBE16(PacketStream& stream);
uint32_t ReadPacketBE32(PacketStream& stream);
// Reads `length` bytes, keeping at most size - 1 of them in `out`, NUL-terminated
// (nothing is stored for a size of 0 or less). Returns the bytes consumed.
int ReadPacketString(PacketStream& stream, char* out, int size, int length);

int WritePacketByte(PacketStream& stream, uint8_t value);
int WritePacketBE16(PacketStream& stream, uint16_t value);
int WritePacketBE32(PacketStream& stream, uint32_t value);
// A negative length writes the text up to its NUL.
int WritePacketString(PacketStream& stream, const char* text, int length);

// Placeholders of the codec's reader and writer tables: consume and write nothing.
int ReadEmptyPacket(PacketStream& stream);
int WriteEmptyPacket(PacketStream& stream);
