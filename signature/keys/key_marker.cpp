#include "signature/keys/key_marker.h"

#include <array>
#include <cstring>

#include "signature/keys/key_document.h"

namespace {

constexpr std::array<uint16_t, 256> MakeTable() {
  std::array<uint16_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    uint16_t value = static_cast<uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ 0xA001 : value >> 1;
    table[static_cast<size_t>(i)] = value;
  }
  return table;
}

constexpr std::array<uint16_t, 256> kTable = MakeTable();

uint16_t FieldCrc(const char* userId, uint16_t seed) {
  uint8_t field[kDocumentUserIdLength] = {};
  if (userId) std::memcpy(field, userId, strnlen(userId, kDocumentUserIdLength));
  return Crc16(field, sizeof(field), seed);
}

}  // namespace

uint16_t Crc16(const uint8_t* data, int length, uint16_t seed) {
  uint16_t crc = seed;
  for (int i = 0; i < length; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ kTable[(crc ^ data[i]) & 0xFF]);
  return crc;
}

uint16_t KeyMarker(const char* userId, int engine) {
  bool tokenFamily = engine == EtTokenEngine || engine == ReservedEngine;
  return FieldCrc(userId, tokenFamily ? kMarkerSeedTokenFamily : kMarkerSeedDefault);
}

void CheckKeyMarker(const KeyMaterial* material, KeyHandle* key) {
  if (!material || !key) return;
  if (material->marker == FieldCrc(material->userId, kMarkerSeedTokenFamily))
    key->flags |= KeyFlagMarkerMatched;
}
