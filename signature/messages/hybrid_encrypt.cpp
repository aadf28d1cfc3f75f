#include <climits>
#include <cstring>

#include "signature/codec/idea_cfb.h"
#include "signature/frame/radix64.h"
#include "signature/frame/secure_buffer.h"
#include "signature/messages/hybrid_message.h"
#include "signature/messages/message_entry.h"
#include "signature/messages/messages.h"

namespace {

// Armour size for a message: four characters per three bytes, CR LF per 64 characters,
// the checksum line and a NUL all fit in twice the message and a little more.
constexpr int kArmourSlack = 64;

}  // namespace

int HybridEncrypt(const uint8_t* data, int length, char* output, int capacity,
                  KeyHandle* publicKey) {
  CryptoEngine* engine = nullptr;
  int rc = ResolveKeySlot(publicKey, &CryptoEngine::PublicEncrypt, &engine);
  if (rc < 0) return rc;
  rc = ResolveKeySlot(publicKey, &CryptoEngine::RandomBytes, &engine);
  if (rc < 0) return rc;
  int dataLength = TextLength(data, length);
  if (dataLength < 0) return dataLength;
  if (length < 0) ++dataLength;  // the terminator travels with the text
  if (!output || capacity < 1) return ERR_BAD_ARGUMENT;
  if (dataLength == 0) {
    output[0] = '\0';
    return 0;
  }
  if (dataLength > (INT_MAX - kArmourSlack) / 2 - kHybridOverhead - kMaxModulusBytes)
    return ERR_NO_MEMORY;

  SecureBytes key(kHybridKeySize);
  if (engine->RandomBytes(engine, key.data(), kHybridKeySize) != kHybridKeySize)
    return ERR_ENCRYPT_FAILED;
  uint8_t block[kMaxModulusBytes] = {};
  rc = engine->PublicEncrypt(engine, key.data(), kHybridKeySize, block, sizeof(block), publicKey);
  if (rc != 0) return rc;
  int first = 0;
  while (first < kMaxModulusBytes && block[first] == 0) ++first;
  const int k = kMaxModulusBytes - first;
  if (k == 0) return ERR_ENCRYPT_FAILED;

  OwnedBuffer message;
  message.Allocate(k + dataLength + kHybridOverhead);
  if (message.empty()) return ERR_NO_MEMORY;
  uint8_t* p = message.data();
  *p++ = kHybridVersion;
  *p++ = static_cast<uint8_t>(k >> 8);
  *p++ = static_cast<uint8_t>(k);
  std::memcpy(p, block + first, static_cast<size_t>(k));
  p += k;
  const auto count = static_cast<uint32_t>(dataLength);
  for (int shift = 24; shift >= 0; shift -= 8) *p++ = static_cast<uint8_t>(count >> shift);
  {
    ScopedIdeaCfb cipher(key.data());
    IdeaCfbEncrypt(cipher.get(), data, p, dataLength);
  }
  key.clear();

  OwnedBuffer armour;
  armour.Allocate(2 * message.size() + kArmourSlack);
  if (armour.empty()) return ERR_NO_MEMORY;
  char* text = reinterpret_cast<char*>(armour.data());
  const int armourLength = Radix64Encode(message.data(), message.size(), text, armour.size());
  if (armourLength < 0) return ERR_ENCODE;
  if (armourLength >= capacity) return ERR_NO_MEMORY;
  std::memcpy(output, text, static_cast<size_t>(armourLength) + 1);
  return armourLength;
}
