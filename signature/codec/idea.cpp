#include "signature/codec/idea.h"

#include <openssl/crypto.h>

#include <bit>
#include <cstring>

#include "signature/codec/idea_core.h"

void IdeaKeySchedule(const uint8_t key[kIdeaKeySize], uint16_t subkeys[kIdeaSubkeys]) {
  // The key as two 64-bit halves; rotating the 128-bit value by 25 bits yields the
  // next eight words.
  uint64_t hi = 0;
  uint64_t lo = 0;
  for (int i = 0; i < 8; ++i) {
    hi = hi << 8 | key[i];
    lo = lo << 8 | key[8 + i];
  }
  int produced = 0;
  while (produced < kIdeaSubkeys) {
    for (int i = 0; i < 8 && produced < kIdeaSubkeys; ++i) {
      uint64_t word = i < 4 ? hi >> (48 - 16 * i) : lo >> (48 - 16 * (i - 4));
      subkeys[produced++] = static_cast<uint16_t>(word);
    }
    uint64_t nextHi = hi << 25 | lo >> 39;
    uint64_t nextLo = lo << 25 | hi >> 39;
    hi = nextHi;
    lo = nextLo;
  }
  hi = lo = 0;
}

void IdeaEncryptBlock(const uint8_t in[kIdeaBlockSize], uint8_t out[kIdeaBlockSize],
                      const uint16_t subkeys[kIdeaSubkeys]) {
  idea_core::Subkey prepared[kIdeaSubkeys];
  idea_core::PrepareAll(subkeys, prepared);
  // The block moves in and out as one 64-bit word: a CFB caller reads the result
  // back as a whole, and eight byte stores would stall that load.
  uint64_t block;
  std::memcpy(&block, in, kIdeaBlockSize);
  if constexpr (std::endian::native == std::endian::little) block = __builtin_bswap64(block);
  block = idea_core::ToBig(idea_core::Encrypt(idea_core::FromBig(block), prepared));
  if constexpr (std::endian::native == std::endian::little) block = __builtin_bswap64(block);
  std::memcpy(out, &block, kIdeaBlockSize);
  OPENSSL_cleanse(prepared, sizeof(prepared));
}
