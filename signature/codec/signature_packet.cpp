#include "signature/codec/signature_packet.h"

#include <cstring>

#include "signature/codec/codec_utils.h"
#include "signature/codec/number_codec.h"
#include "signature/codec/packet_io.h"
#include "signature/frame/lib_error.h"

namespace {

constexpr uint8_t kSignatureVersion = 3;
constexpr uint8_t kWrittenHashedLength = 9;

uint32_t LoadBigEndian32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

}  // namespace

int ReadSignaturePacket(PacketBody& body, SignatureRecord* record) {
  int start = body.Position();
  record->version = ReadPacketByte(body);
  int hashedLength = ReadPacketByte(body);
  if (hashedLength > kMaxHashedLength) ThrowLibError(ERR_BAD_PACKET);
  std::memset(record->hashed, 0, sizeof(record->hashed));
  body.Read(record->hashed, hashedLength);
  record->hashedLength = static_cast<int16_t>(hashedLength);
  if (hashedLength >= 1) record->signatureClass = record->hashed[0];
  if (hashedLength >= 5) record->signerSerial = LoadBigEndian32(record->hashed + 1);
  if (hashedLength >= 9) record->time = LoadBigEndian32(record->hashed + 5);
  record->publicKeyAlgorithm = ReadPacketByte(body);
  record->hashAlgorithm = ReadPacketByte(body);
  body.Read(record->digestPrefix, 2);
  ReadSecretNumber(body, record->value, sizeof(record->value), nullptr, nullptr);
  record->valueBits = static_cast<int16_t>(MpiBitLength(record->value, sizeof(record->value)));
  return body.Position() - start;
}

int WriteSignaturePacket(PacketBody& body, const SignatureRecord& record) {
  int start = body.Position();
  WritePacketByte(body, kSignatureVersion);
  WritePacketByte(body, kWrittenHashedLength);
  body.Write(record.hashed, kWrittenHashedLength);
  WritePacketByte(body, static_cast<uint8_t>(record.publicKeyAlgorithm));
  WritePacketByte(body, static_cast<uint8_t>(record.hashAlgorithm));
  body.Write(record.digestPrefix, 2);
  WriteNumber(body, record.value, sizeof(record.value), nullptr, nullptr);
  return body.Position() - start;
}
