// IDEA in 64-bit cipher-feedback mode with the OpenPGP resynchronisation step: the
// stream that protects the secret numbers of a key packet and the data of hybrid
// messages.
#pragma once

#include <cstdint>

#include "signature/codec/idea.h"

struct IdeaCfb {
  uint8_t previous[kIdeaBlockSize];       // the register before the last block encryption
  uint8_t registerBlock[kIdeaBlockSize];  // the feedback register
  uint16_t subkeys[kIdeaSubkeys];
  // Keystream bytes of the current block not used yet: the last `unusedBytes` bytes
  // of the register.
  uint32_t unusedBytes;
};

// Key schedule, zero register, no unused bytes (`previous` is left as it is).
void IdeaCfbStart(IdeaCfb* context, const uint8_t key[kIdeaKeySize]);
// Register = the IV (zero for null). Every stream of the library starts from zero.
void IdeaCfbSetIv(IdeaCfb* context, const uint8_t iv[kIdeaBlockSize]);
// Input and output may be the same buffer.
void IdeaCfbEncrypt(IdeaCfb* context, const uint8_t* in, uint8_t* out, int count);
void IdeaCfbDecrypt(IdeaCfb* context, const uint8_t* in, uint8_t* out, int count);
// Aligns the register to the last eight ciphertext bytes so the next byte starts a
// fresh block (nothing happens at a block boundary).
void IdeaCfbResync(IdeaCfb* context);
void IdeaCfbClear(IdeaCfb* context);

// Owns one stream for a scope and wipes it on every way out.
class ScopedIdeaCfb {
 public:
  explicit ScopedIdeaCfb(const uint8_t key[kIdeaKeySize]) { IdeaCfbStart(&context_, key); }
  ~ScopedIdeaCfb() { IdeaCfbClear(&context_); }
  ScopedIdeaCfb(const ScopedIdeaCfb&) = delete;
  ScopedIdeaCfb& operator=(const ScopedIdeaCfb&) = delete;
  IdeaCfb* get() { return &context_; }

 private:
  IdeaCfb context_{};
};
