#include "signature/codec/idea_cfb.h"

#include <openssl/crypto.h>

#include <bit>
#include <cstring>

#include "signature/codec/idea_core.h"

namespace {

// Starts a new block: the register is kept in `previous` and enciphered in place.
inline void NextBlock(IdeaCfb* c) {
  std::memcpy(c->previous, c->registerBlock, kIdeaBlockSize);
  IdeaEncryptBlock(c->registerBlock, c->registerBlock, c->subkeys);
}

// Uses `count` keystream bytes starting at register offset `at`. Encrypting, the
// register takes the output; decrypting, it takes the input. Both are ciphertext.
template <bool kEncrypt>
inline void Process(uint8_t* reg, int at, const uint8_t* in, uint8_t* out, int count) {
  for (int i = 0; i < count; ++i) {
    uint8_t inByte = in[i];
    uint8_t outByte = static_cast<uint8_t>(inByte ^ reg[at + i]);
    out[i] = outByte;
    reg[at + i] = kEncrypt ? outByte : inByte;
  }
}

inline uint64_t LoadBig(const uint8_t* bytes) {
  uint64_t value;
  std::memcpy(&value, bytes, 8);
  return std::endian::native == std::endian::little ? __builtin_bswap64(value) : value;
}

inline void StoreBig(uint64_t value, uint8_t* bytes) {
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  std::memcpy(bytes, &value, 8);
}

// Whole blocks while more than `kIdeaBlockSize` bytes remain, with the register in
// CPU registers as four words: the feedback is serial, so every cycle of it counts,
// and the byte order of the text is turned outside that chain. Returns the bytes
// processed.
template <bool kEncrypt>
int WholeBlocks(IdeaCfb* c, const uint8_t* in, uint8_t* out, int count) {
  if (count <= kIdeaBlockSize) return 0;
  idea_core::Subkey prepared[kIdeaSubkeys];
  idea_core::PrepareAll(c->subkeys, prepared);
  idea_core::Words reg = idea_core::FromBig(LoadBig(c->registerBlock));
  idea_core::Words previous = reg;
  int done = 0;
  for (; count - done > kIdeaBlockSize; done += kIdeaBlockSize) {
    previous = reg;
    idea_core::Words input = idea_core::FromBig(LoadBig(in + done));
    idea_core::Words key = idea_core::Encrypt(reg, prepared);
    idea_core::Words output{input.x1 ^ key.x1, input.x2 ^ key.x2, input.x3 ^ key.x3,
                            input.x4 ^ key.x4};
    StoreBig(idea_core::ToBig(output), out + done);
    reg = kEncrypt ? output : input;
  }
  StoreBig(idea_core::ToBig(previous), c->previous);
  StoreBig(idea_core::ToBig(reg), c->registerBlock);
  OPENSSL_cleanse(prepared, sizeof(prepared));
  return done;
}

template <bool kEncrypt>
void Run(IdeaCfb* c, const uint8_t* in, uint8_t* out, int count) {
  if (count <= 0) return;
  int unused = static_cast<int>(c->unusedBytes);
  if (count <= unused) {
    Process<kEncrypt>(c->registerBlock, kIdeaBlockSize - unused, in, out, count);
    c->unusedBytes = static_cast<uint32_t>(unused - count);
    return;
  }
  Process<kEncrypt>(c->registerBlock, kIdeaBlockSize - unused, in, out, unused);
  in += unused;
  out += unused;
  count -= unused;
  int whole = WholeBlocks<kEncrypt>(c, in, out, count);
  in += whole;
  out += whole;
  count -= whole;
  NextBlock(c);
  Process<kEncrypt>(c->registerBlock, 0, in, out, count);
  c->unusedBytes = static_cast<uint32_t>(kIdeaBlockSize - count);
}

}  // namespace

void IdeaCfbStart(IdeaCfb* context, const uint8_t key[kIdeaKeySize]) {
  IdeaKeySchedule(key, context->subkeys);
  std::memset(context->registerBlock, 0, kIdeaBlockSize);
  context->unusedBytes = 0;
}

void IdeaCfbSetIv(IdeaCfb* context, const uint8_t iv[kIdeaBlockSize]) {
  if (iv) {
    std::memcpy(context->registerBlock, iv, kIdeaBlockSize);
  } else {
    std::memset(context->registerBlock, 0, kIdeaBlockSize);
  }
  context->unusedBytes = 0;
}

void IdeaCfbEncrypt(IdeaCfb* context, const uint8_t* in, uint8_t* out, int count) {
  Run<true>(context, in, out, count);
}

void IdeaCfbDecrypt(IdeaCfb* context, const uint8_t* in, uint8_t* out, int count) {
  Run<false>(context, in, out, count);
}

void IdeaCfbResync(IdeaCfb* context) {
  int unused = static_cast<int>(context->unusedBytes);
  if (unused == 0) return;
  uint8_t* reg = context->registerBlock;
  std::memmove(reg + unused, reg, static_cast<size_t>(kIdeaBlockSize - unused));
  std::memcpy(reg, context->previous + kIdeaBlockSize - unused, static_cast<size_t>(unused));
  context->unusedBytes = 0;
}

void IdeaCfbClear(IdeaCfb* context) { OPENSSL_cleanse(context, sizeof(*context)); }
