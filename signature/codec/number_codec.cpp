#include "signature/codec/number_codec.h"

#include <openssl/crypto.h>

#include "signature/codec/codec_utils.h"
#include "signature/codec/packet_io.h"
#include "signature/frame/lib_error.h"
#include "signature/frame/library.h"

namespace {

void AddBitCount(uint16_t* checksum, int bits) {
  if (checksum) *checksum = static_cast<uint16_t>(*checksum + (bits >> 8) + (bits & 0xFF));
}

void AddBytes(uint16_t* checksum, const uint8_t* bytes, int count) {
  if (checksum) *checksum = static_cast<uint16_t>(*checksum + ByteSum(bytes, count));
}

}  // namespace

int ReadSecretNumber(PacketStream& stream, uint8_t* field, int fieldLength, uint16_t* checksum,
                     IdeaCfb* cipher) {
  int bits = ReadPacketBE16(stream);
  AddBitCount(checksum, bits);
  int bytes = (bits + 7) / 8;
  if (bytes < 1 || bytes > fieldLength) ThrowLibError(ERR_BAD_LENGTH);
  OPENSSL_cleanse(field, static_cast<size_t>(fieldLength));
  uint8_t* number = field + (fieldLength - bytes);
  stream.Read(number, bytes);
  if (cipher) {
    IdeaCfbResync(cipher);
    IdeaCfbDecrypt(cipher, number, number, bytes);
  }
  AddBytes(checksum, number, bytes);
  return 2 + bytes;
}

int WriteNumber(PacketStream& stream, const uint8_t* field, int fieldLength, uint16_t* checksum,
                IdeaCfb* cipher) {
  int bits = MpiBitLength(field, fieldLength);
  int bytes = (bits + 7) / 8;
  const uint8_t* number = field + (fieldLength - bytes);
  int written = WritePacketBE16(stream, static_cast<uint16_t>(bits));
  AddBitCount(checksum, bits);
  AddBytes(checksum, number, bytes);
  if (!cipher) return written + stream.Write(number, bytes);

  // The clear bytes are enciphered in a copy that is wiped however the write ends.
  struct WipedCopy {
    uint8_t bytes[kMaxModulusBytes];
    ~WipedCopy() { OPENSSL_cleanse(bytes, sizeof(bytes)); }
  } copy;
  if (bytes > static_cast<int>(sizeof(copy.bytes))) ThrowLibError(ERR_BAD_LENGTH);
  IdeaCfbResync(cipher);
  IdeaCfbEncrypt(cipher, number, copy.bytes, bytes);
  return written + stream.Write(copy.bytes, bytes);
}
