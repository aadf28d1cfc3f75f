#include "signature/frame/radix64.h"

#include <cstring>

#include "signature/frame/crc24.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xFF;
constexpr int kCharsPerLine = 64;

struct DecodeTable {
  uint8_t values[128];
  constexpr DecodeTable() : values() {
    for (auto& v : values) v = kInvalid;
    for (int i = 0; i < 64; ++i) values[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  }
};
constexpr DecodeTable kDecode;

uint8_t ValueOf(char c) {
  auto b = static_cast<uint8_t>(c);
  return b < 128 ? kDecode.values[b] : kInvalid;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\0'; }

}  // namespace

int Radix64EncodeGroup(const uint8_t* bytes, int count, char* out) {
  uint8_t b0 = bytes[0];
  uint8_t b1 = count > 1 ? bytes[1] : 0;
  uint8_t b2 = count > 2 ? bytes[2] : 0;
  out[0] = kAlphabet[b0 >> 2];
  out[1] = kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
  out[2] = count > 1 ? kAlphabet[((b1 & 0x0F) << 2) | (b2 >> 6)] : '=';
  out[3] = count > 2 ? kAlphabet[b2 & 0x3F] : '=';
  return 4;
}

int Radix64DecodeGroup(const char* chars, uint8_t* out) {
  uint8_t a = ValueOf(chars[0]);
  uint8_t b = ValueOf(chars[1]);
  if (chars[2] == '=') {
    if (a == kInvalid || b == kInvalid) return -1;
    out[0] = static_cast<uint8_t>(a << 2 | b >> 4);
    return 1;
  }
  uint8_t c = ValueOf(chars[2]);
  if (chars[3] == '=') {
    if (a == kInvalid || b == kInvalid || c == kInvalid) return -1;
    out[0] = static_cast<uint8_t>(a << 2 | b >> 4);
    out[1] = static_cast<uint8_t>(b << 4 | c >> 2);
    return 2;
  }
  uint8_t d = ValueOf(chars[3]);
  if (a == kInvalid || b == kInvalid || c == kInvalid || d == kInvalid) return -1;
  out[0] = static_cast<uint8_t>(a << 2 | b >> 4);
  out[1] = static_cast<uint8_t>(b << 4 | c >> 2);
  out[2] = static_cast<uint8_t>(c << 6 | d);
  return 3;
}

int Radix64Encode(const uint8_t* data, int length, char* out, int capacity) {
  if (!out || capacity <= 0 || length < 0 || (length > 0 && !data)) return -1;
  out[0] = '\0';
  uint32_t crc = kCrc24Init;
  int pos = 0;
  int onLine = 0;
  int i = 0;
  for (; length - i >= 3; i += 3) {
    if (capacity - pos < 4) return -1;
    pos += Radix64EncodeGroup(data + i, 3, out + pos);
    crc = Crc24UpdateBitwise(crc, data + i, 3);
    onLine += 4;
    if (onLine == kCharsPerLine) {
      if (capacity - pos < 2) return -1;
      out[pos++] = '\r';
      out[pos++] = '\n';
      onLine = 0;
    }
  }
  if (i < length) {
    if (capacity - pos < 4) return -1;
    pos += Radix64EncodeGroup(data + i, length - i, out + pos);
    crc = Crc24UpdateBitwise(crc, data + i, static_cast<size_t>(length - i));
    onLine += 4;
  }
  if (onLine > 0) {
    if (capacity - pos < 2) return -1;
    out[pos++] = '\r';
    out[pos++] = '\n';
  }
  if (capacity - pos < 6) return -1;
  uint8_t sum[3] = {static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 8),
                    static_cast<uint8_t>(crc)};
  out[pos++] = '=';
  pos += Radix64EncodeGroup(sum, 3, out + pos);
  out[pos] = '\0';
  return pos;
}

int Radix64Decode(const char* text, int length, uint8_t* out, int capacity) {
  if (!text) return -1;
  if (length < 0) length = static_cast<int>(std::strlen(text));
  if (length <= 0) return -1;

  uint32_t crc = kCrc24Init;
  bool atLineStart = true;
  bool inChecksum = false;
  char group[4];
  int pending = 0;
  char checksum[4];
  int checksumChars = 0;
  int stored = 0;

  for (int i = 0; i < length; ++i) {
    char c = text[i];
    if (static_cast<uint8_t>(c) >= 0x80) return -1;
    if (IsBlank(c)) continue;
    if (c == '\n') {
      atLineStart = true;
      continue;
    }
    if (inChecksum) {
      if (atLineStart) break;  // a later line: the rest of the text is ignored
      if (checksumChars == 4) return -1;
      checksum[checksumChars++] = c;
      continue;
    }
    if (atLineStart && c == '=') {
      inChecksum = true;
      atLineStart = false;  // entering the checksum line clears the flag
      continue;
    }
    atLineStart = false;
    group[pending++] = c;
    if (pending == 4) {
      if (capacity - stored < 3) return -1;
      int n = Radix64DecodeGroup(group, out + stored);
      if (n < 0) return -1;
      crc = Crc24UpdateBitwise(crc, out + stored, static_cast<size_t>(n));
      stored += n;
      pending = 0;
    }
  }

  if (pending != 0 || checksumChars != 4) return -1;
  uint8_t sum[3];
  if (Radix64DecodeGroup(checksum, sum) != 3) return -1;
  uint32_t expected = static_cast<uint32_t>(sum[0]) << 16 | static_cast<uint32_t>(sum[1]) << 8 | sum[2];
  if (expected != (crc & 0xFFFFFF)) return -1;
  return stored;
}
