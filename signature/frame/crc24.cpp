#include "signature/frame/crc24.h"

namespace {

uint32_t g_table[256];
bool g_tableReady = false;

}  // namespace

void Crc24Init(uint32_t polynomial) {
  g_table[0] = 0;
  g_table[1] = polynomial;
  for (int i = 1; i < 128; ++i) {
    uint32_t shifted = g_table[i] << 1;
    if (g_table[i] & 0x800000) {
      g_table[2 * i] = shifted ^ polynomial;
      g_table[2 * i + 1] = shifted;
    } else {
      g_table[2 * i] = shifted;
      g_table[2 * i + 1] = shifted ^ polynomial;
    }
  }
  g_tableReady = true;
}

uint32_t Crc24Update(const uint8_t* data, size_t count, uint32_t crc) {
  if (!g_tableReady) Crc24Init(kCrc24Polynomial);
  for (size_t i = 0; i < count; ++i) {
    crc = (crc << 8) ^ g_table[((crc >> 16) & 0xFF) ^ data[i]];
  }
  return crc & 0xFFFFFF;
}

uint32_t Crc24UpdateBitwise(uint32_t crc, const uint8_t* data, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    crc ^= static_cast<uint32_t>(data[i]) << 16;
    for (int bit = 0; bit < 8; ++bit) {
      crc <<= 1;
      if (crc & 0x1000000) crc ^= 0x1864CFB;
    }
  }
  return crc;
}
