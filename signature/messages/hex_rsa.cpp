#include <algorithm>
#include <cstring>

#include "signature/frame/secure_buffer.h"
#include "signature/messages/message_entry.h"
#include "signature/messages/messages.h"

namespace {

constexpr int kMaxHexDigits = 2 * kMaxModulusBytes;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int PublicEncryptHex(const uint8_t* data, int length, char* output, int capacity,
                     KeyHandle* publicKey) {
  CryptoEngine* engine = nullptr;
  int rc = ResolveKeySlot(publicKey, &CryptoEngine::PublicEncrypt, &engine);
  if (rc < 0) return rc;
  const int dataLength = TextLength(data, length);
  if (dataLength < 0) return dataLength;
  if (!output || capacity < 1) return ERR_BAD_ARGUMENT;
  if (dataLength == 0) {
    output[0] = '\0';
    return 0;
  }

  uint8_t block[kMaxModulusBytes] = {};
  rc = engine->PublicEncrypt(engine, data, dataLength, block, sizeof(block), publicKey);
  if (rc != 0) return rc;
  int first = 0;
  while (first < kMaxModulusBytes && block[first] == 0) ++first;
  const int count = kMaxModulusBytes - first;
  if (2 * count >= capacity) return ERR_BAD_ARGUMENT;
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < count; ++i) {
    output[2 * i] = kDigits[block[first + i] >> 4];
    output[2 * i + 1] = kDigits[block[first + i] & 0x0F];
  }
  output[2 * count] = '\0';
  return 2 * count;
}

int PrivateDecryptHex(const char* hex, int length, uint8_t* output, int capacity,
                      KeyHandle* secretKey) {
  CryptoEngine* engine = nullptr;
  int rc = ResolveKeySlot(secretKey, &CryptoEngine::PrivateDecrypt, &engine);
  if (rc < 0) return rc;
  const int digits = TextLength(hex, length);
  if (digits < 0) return digits;
  if (!output || capacity < 1) return ERR_BAD_ARGUMENT;
  if (digits == 0) {
    output[0] = 0;
    return 0;
  }
  if (digits % 2 != 0 || digits > kMaxHexDigits) return ERR_BAD_DOCUMENT;

  uint8_t block[kMaxModulusBytes] = {};
  for (int i = 0; i < digits / 2; ++i) {
    const int high = HexValue(hex[2 * i]);
    const int low = HexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) return ERR_BAD_DOCUMENT;
    block[i] = static_cast<uint8_t>(high << 4 | low);
  }

  // Engines write as much plaintext as the key gives, whatever the caller's capacity;
  // our own block of the largest modulus takes it, and the caller gets what fits.
  SecureBytes plain(kMaxModulusBytes);
  const int plainLength =
      engine->PrivateDecrypt(engine, block, digits / 2, plain.data(), kMaxModulusBytes, secretKey);
  if (plainLength < 0) return plainLength;
  const int kept = std::min({plainLength, kMaxModulusBytes, capacity - 1});
  std::memcpy(output, plain.data(), static_cast<size_t>(kept));
  output[kept] = 0;
  return kept;
}
