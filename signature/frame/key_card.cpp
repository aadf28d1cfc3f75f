#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "signature/frame/crc24.h"
#include "signature/frame/format.h"
#include "signature/frame/library.h"
#include "signature/frame/radix64.h"

namespace {

constexpr char kCardPrefix[] = "Version: 01\r\nUser ID: ";
constexpr char kSerialPrefix[] = "\r\nUser Key: ";

// Reads a decimal number as the C runtime's atol of a 32-bit long does: leading blanks
// and a sign, digits up to the first non-digit; a value beyond the signed 32-bit range
// reads as 2147483647.
uint32_t ReadSerial(const char* s) {
  while (std::isspace(static_cast<unsigned char>(*s))) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  int64_t value = 0;
  bool overflow = false;
  for (; *s >= '0' && *s <= '9'; ++s) {
    value = value * 10 + (*s - '0');
    if (value > INT64_C(0x80000000)) {
      overflow = true;
      break;
    }
  }
  if (negative) value = -value;
  if (overflow || value > INT32_MAX || value < INT32_MIN) return 2147483647u;
  return static_cast<uint32_t>(static_cast<int32_t>(value));
}

}  // namespace

int FormatKeyParams(char* out, int capacity, uint32_t serial, const char* userId) {
  if (!out || !userId) return 0;
  int length = FormatBounded(out, capacity, "Version: 01\r\nUser ID: %s\r\nUser Key: %lu\r\n", userId,
                             static_cast<unsigned long>(serial));
  if (length <= 0) return 0;
  uint32_t crc = Crc24Update(reinterpret_cast<const uint8_t*>(out), static_cast<size_t>(length), kCrc24Init);
  if (capacity - length <= 5) return 0;
  uint8_t sum[3] = {static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
  out[length] = '=';
  Radix64EncodeGroup(sum, 3, out + length + 1);
  out[length + 5] = '\0';
  return length + 5;
}

int ParseKeyParams(const char* text, int length, uint32_t* serial, char* userId) {
  if (!serial || !userId || !text) return ERR_BAD_ARGUMENT;
  if (length < 0) length = static_cast<int>(std::strlen(text));
  std::string work;
  try {
    work.assign(text, static_cast<size_t>(length));
  } catch (...) {
    return ERR_NO_MEMORY;
  }
  const char* card = work.c_str();  // the checks below read it as a C text
  size_t cardLength = std::strlen(card);

  const char* equals = std::strrchr(card, '=');
  if (!equals || equals == card) return ERR_BAD_KEY_CARD;
  size_t bodyLength = static_cast<size_t>(equals - card);
  uint32_t crc = Crc24Update(reinterpret_cast<const uint8_t*>(card), bodyLength, kCrc24Init);
  if (cardLength - bodyLength - 1 != 4) return ERR_BAD_KEY_CARD;
  if (std::strncmp(card, kCardPrefix, sizeof(kCardPrefix) - 1) != 0) return ERR_BAD_KEY_CARD;

  const char* id = card + sizeof(kCardPrefix) - 1;
  size_t idLength = std::strcspn(id, "\r\n");
  if (idLength > static_cast<size_t>(kMaxUserIdLength)) idLength = kMaxUserIdLength;
  std::memcpy(userId, id, idLength);
  userId[idLength] = '\0';

  const char* key = std::strstr(id, kSerialPrefix);
  if (!key) return ERR_BAD_KEY_CARD;
  *serial = ReadSerial(key + sizeof(kSerialPrefix) - 1);

  uint8_t sum[3];
  if (Radix64DecodeGroup(equals + 1, sum) != 3) return ERR_BAD_KEY_CARD;
  uint32_t stated = static_cast<uint32_t>(sum[0]) << 16 | static_cast<uint32_t>(sum[1]) << 8 | sum[2];
  return stated == crc ? 0 : ERR_BAD_KEY_CARD;
}
