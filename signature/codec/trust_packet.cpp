#include "signature/codec/trust_packet.h"

#include "signature/codec/packet_io.h"

int ReadTrustPacket(PacketBody& body, TrustRecord* record) {
  int start = body.Position();
  record->value = ReadPacketByte(body);
  if (record->value == 1 && body.Remaining() > 0) record->extra = ReadPacketByte(body);
  return body.Position() - start;
}

int WriteTrustPacket(PacketBody& body, const TrustRecord& record) {
  int written = WritePacketByte(body, record.value);
  if (record.value == 1) written += WritePacketByte(body, record.extra);
  return written;
}
