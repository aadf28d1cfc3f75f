#include "signature/codec/codec_utils.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

unsigned long ParseDecimal(const char* text) {
  if (!text || !*text) return 0;
  unsigned long value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return 0;
    value = value * 10 + static_cast<unsigned long>(*c - '0');
  }
  return value;
}

void StoreRightAligned(const uint8_t* source, int sourceLength, uint8_t* field, int fieldLength) {
  if (fieldLength <= 0) return;
  if (sourceLength < 0) sourceLength = 0;
  if (sourceLength >= fieldLength) {
    std::memmove(field, source + (sourceLength - fieldLength), static_cast<size_t>(fieldLength));
    return;
  }
  int pad = fieldLength - sourceLength;
  if (sourceLength > 0) std::memmove(field + pad, source, static_cast<size_t>(sourceLength));
  std::memset(field, 0, static_cast<size_t>(pad));
}

int MpiBitLength(const uint8_t* field, int length) {
  int i = 0;
  while (i < length && field[i] == 0) ++i;
  if (i == length) return 0;
  int bits = (length - i) * 8;
  for (uint8_t top = field[i]; !(top & 0x80); top = static_cast<uint8_t>(top << 1)) --bits;
  return bits;
}

uint16_t ByteSum(const uint8_t* bytes, int count) {
  unsigned sum = 0;
  for (int i = 0; i < count; ++i) sum += bytes[i];
  return static_cast<uint16_t>(sum);
}

int PrintToStdout(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vprintf(format, args);
  va_end(args);
  return n;
}

void HexDump(const uint8_t* bytes, int count) {
  int i = 0;
  while (i < count && bytes[i] == 0) ++i;
  for (; i < count; ++i) PrintToStdout("%02x ", bytes[i]);
  PrintToStdout("\n");
}
