#include <cstring>

#include "signature/codec/idea_cfb.h"
#include "signature/frame/radix64.h"
#include "signature/frame/secure_buffer.h"
#include "signature/messages/hybrid_message.h"
#include "signature/messages/message_entry.h"
#include "signature/messages/messages.h"

namespace {

// Reads the message's fields without ever passing its end.
class MessageReader {
 public:
  MessageReader(const uint8_t* data, int size) : data_(data), size_(size) {}
  bool Has(int count) const { return count >= 0 && count <= size_ - pos_; }
  uint32_t Number(int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | data_[pos_++];
    return value;
  }
  const uint8_t* Take(int count) {
    const uint8_t* at = data_ + pos_;
    pos_ += count;
    return at;
  }

 private:
  const uint8_t* data_;
  int size_;
  int pos_ = 0;
};

}  // namespace

int HybridDecrypt(const char* armour, int length, uint8_t* output, int capacity,
                  KeyHandle* secretKey) {
  CryptoEngine* engine = nullptr;
  int rc = ResolveKeySlot(secretKey, &CryptoEngine::PrivateDecrypt, &engine);
  if (rc < 0) return rc;
  const int textLength = TextLength(armour, length);
  if (textLength < 0) return textLength;
  if (!output || capacity < 0) return ERR_BAD_ARGUMENT;
  if (textLength == 0) {
    if (capacity > 0) output[0] = 0;
    return 0;
  }

  OwnedBuffer message;
  message.Allocate(textLength);
  if (message.empty()) return ERR_NO_MEMORY;
  const int size = Radix64Decode(armour, textLength, message.data(), message.size());
  if (size < 0) return ERR_DECODE;

  MessageReader reader(message.data(), size);
  if (!reader.Has(1)) return ERR_DECODE;
  if (reader.Number(1) != kHybridVersion) return ERR_BAD_ALGORITHM;
  if (!reader.Has(2)) return ERR_DECODE;
  const int k = static_cast<int>(reader.Number(2));
  if (k == 0 || k > kMaxModulusBytes || !reader.Has(k)) return ERR_DECODE;
  const uint8_t* block = reader.Take(k);

  // The block decrypts into room for the largest modulus: the engines do not consult
  // the output size, and a forged block may carry more than a key.
  SecureBytes key(kMaxModulusBytes);
  rc = engine->PrivateDecrypt(engine, block, k, key.data(), kMaxModulusBytes, secretKey);
  if (rc < 0) return rc;
  // An empty plaintext (some engines report it as 0) is no key either; passing the 0
  // on would read as an empty message decrypted.
  if (rc != kHybridKeySize) return ERR_DECRYPT_FAILED;

  if (!reader.Has(4)) return ERR_DECODE;
  const uint32_t dataLength = reader.Number(4);
  if (dataLength > static_cast<uint32_t>(INT32_MAX) || !reader.Has(static_cast<int>(dataLength)))
    return ERR_DECODE;
  if (static_cast<int>(dataLength) > capacity) return ERR_NO_MEMORY;
  const uint8_t* data = reader.Take(static_cast<int>(dataLength));
  ScopedIdeaCfb cipher(key.data());
  IdeaCfbDecrypt(cipher.get(), data, output, static_cast<int>(dataLength));
  return static_cast<int>(dataLength);
}
