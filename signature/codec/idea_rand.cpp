#include "signature/codec/idea_rand.h"

#include <openssl/crypto.h>

#include <cstring>

void IdeaRandInit(IdeaRand* generator, const uint8_t key[kIdeaKeySize],
                  const uint8_t seed[kIdeaRandSeedSize]) {
  IdeaKeySchedule(key, generator->subkeys);
  generator->bufferLeft = 0;
  std::memcpy(generator->seed, seed, kIdeaRandSeedSize);
}

void IdeaRandGetState(const IdeaRand* generator, uint8_t key[kIdeaKeySize],
                      uint8_t seed[kIdeaRandSeedSize]) {
  for (int i = 0; i < 8; ++i) {
    key[2 * i] = static_cast<uint8_t>(generator->subkeys[i] >> 8);
    key[2 * i + 1] = static_cast<uint8_t>(generator->subkeys[i]);
  }
  std::memcpy(seed, generator->seed, kIdeaRandSeedSize);
}

void IdeaRandWash(IdeaRand* generator, IdeaCfb* cipher) {
  uint8_t state[kIdeaKeySize + kIdeaRandSeedSize];
  IdeaRandGetState(generator, state, state + kIdeaKeySize);
  IdeaCfbEncrypt(cipher, state, state, sizeof(state));
  IdeaRandInit(generator, state, state + kIdeaKeySize);
  OPENSSL_cleanse(state, sizeof(state));
}
