#include "signature/codec/packet_io.h"

#include <bit>
#include <cstring>

#include "signature/codec/codec_utils.h"
#include "signature/frame/lib_error.h"

namespace {

constexpr uint8_t kCtbMarker = 0x80;    // bit 7: always set
constexpr uint8_t kCtbNewFormat = 0x40; // bit 6: the new format, which we do not read

uint16_t FromBig16(uint16_t raw) {
  return std::endian::native == std::endian::little ? Swap16(raw) : raw;
}
uint32_t FromBig32(uint32_t raw) {
  return std::endian::native == std::endian::little ? Swap32(raw) : raw;
}

// Tags 12 and 13 carry short bodies and take a one-byte length as long as it fits.
int LengthType(int tag, int length) {
  if ((tag == TagTrust || tag == TagUserId) && length <= 0xFF) return 0;
  return length <= 0xFFFF ? 1 : 2;
}

}  // namespace

int ReadPacketHeader(PacketStream& stream, PacketBody* body) {
  if (stream.position >= stream.size) return 0;
  int start = stream.Position();
  uint8_t ctb = ReadPacketByte(stream);
  if (!(ctb & kCtbMarker) || (ctb & kCtbNewFormat)) ThrowLibError(ERR_BAD_PACKET);
  uint32_t length;
  switch (ctb & 0x03) {
    case 0: length = ReadPacketByte(stream); break;
    case 1: length = ReadPacketBE16(stream); break;
    case 2: length = ReadPacketBE32(stream); break;
    default: ThrowLibError(ERR_BAD_PACKET);
  }
  if (length > static_cast<uint32_t>(stream.Remaining())) ThrowLibError(ERR_BAD_PACKET);
  int bodyLength = static_cast<int>(length);
  body->Init(stream.Current(), bodyLength, (ctb >> 2) & 0x0F);
  stream.position += bodyLength;
  return stream.position - start;
}

int WritePacket(PacketStream& stream, const PacketBody& body) {
  int length = body.size;
  int type = LengthType(body.tag, length);
  int written = WritePacketByte(stream, static_cast<uint8_t>(kCtbMarker | (body.tag & 0x0F) << 2 | type));
  switch (type) {
    case 0: written += WritePacketByte(stream, static_cast<uint8_t>(length)); break;
    case 1: written += WritePacketBE16(stream, static_cast<uint16_t>(length)); break;
    default: written += WritePacketBE32(stream, static_cast<uint32_t>(length)); break;
  }
  return written + stream.Write(body.data, length);
}

uint8_t ReadPacketByte(PacketStream& stream) {
  uint8_t value;
  stream.Read(&value, 1);
  return value;
}

uint16_t ReadPacketBE16(PacketStream& stream) {
  uint16_t raw;
  stream.Read(&raw, 2);
  return FromBig16(raw);
}

uint32_t ReadPacketBE32(PacketStream& stream) {
  uint32_t raw;
  stream.Read(&raw, 4);
  return FromBig32(raw);
}

int ReadPacketString(PacketStream& stream, char* out, int size, int length) {
  if (stream.mode != StreamRead || length < 0 || length > stream.Remaining()) {
    ThrowLibError(ERR_STREAM_BOUNDS);
  }
  if (size > 0) {
    int kept = length < size - 1 ? length : size - 1;
    std::memcpy(out, stream.Current(), static_cast<size_t>(kept));
    out[kept] = '\0';
  }
  stream.position += length;
  return length;
}

int WritePacketByte(PacketStream& stream, uint8_t value) { return stream.Write(&value, 1); }

int WritePacketBE16(PacketStream& stream, uint16_t value) {
  uint16_t raw = FromBig16(value);
  return stream.Write(&raw, 2);
}

int WritePacketBE32(PacketStream& stream, uint32_t value) {
  uint32_t raw = FromBig32(value);
  return stream.Write(&raw, 4);
}

int WritePacketString(PacketStream& stream, const char* text, int length) {
  if (length < 0) length = text ? static_cast<int>(std::strlen(text)) : 0;
  return stream.Write(text, length);
}

int ReadEmptyPacket(PacketStream&) { return 0; }
int WriteEmptyPacket(PacketStream&) { return 0; }
