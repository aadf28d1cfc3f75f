// The pool's digests are MD5 through OpenSSL's low-level calls, which OpenSSL 3 keeps
// but marks deprecated; this file is the one place that uses them.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/md5.h>

#include <cstring>

#include "signature/rsa/rsa_core.h"

namespace {

void Md5(uint8_t digest[16], const uint8_t* data, size_t length) {
  MD5_CTX context;
  MD5_Init(&context);
  MD5_Update(&context, data, length);
  MD5_Final(digest, &context);
  OPENSSL_cleanse(&context, sizeof(context));
}

}  // namespace

void RandomPoolInit(RandomPool* pool) {
  pool->seedShortfall = RANDOM_POOL_SEED_BYTES;
  OPENSSL_cleanse(pool->state, sizeof(pool->state));
  pool->outputLeft = 0;
}

void RandomPoolMix(RandomPool* pool, const uint8_t* block, int length) {
  uint8_t digest[16];
  Md5(digest, block, length > 0 ? static_cast<size_t>(length) : 0);
  // state += digest, both big-endian 128-bit numbers.
  unsigned carry = 0;
  for (int i = 15; i >= 0; --i) {
    carry += static_cast<unsigned>(pool->state[i]) + digest[i];
    pool->state[i] = static_cast<uint8_t>(carry);
    carry >>= 8;
  }
  OPENSSL_cleanse(digest, sizeof(digest));
  uint32_t mixed = length > 0 ? static_cast<uint32_t>(length) : 0;
  pool->seedShortfall = pool->seedShortfall > mixed ? pool->seedShortfall - mixed : 0;
}

void RandomPoolNeeded(uint32_t* count, const RandomPool* pool) { *count = pool->seedShortfall; }

int RandomPoolRead(uint8_t* out, int length, RandomPool* pool) {
  if (pool->seedShortfall != 0) return RSA_NEED_SEED;
  if (length <= 0) return RSA_OK;
  uint32_t left = pool->outputLeft > 16 ? 16 : pool->outputLeft;
  uint32_t wanted = static_cast<uint32_t>(length);
  while (wanted > left) {
    std::memcpy(out, pool->output + 16 - left, left);
    out += left;
    wanted -= left;
    Md5(pool->output, pool->state, sizeof(pool->state));
    for (int i = 15; i >= 0; --i)
      if (++pool->state[i] != 0) break;
    left = 16;
  }
  std::memcpy(out, pool->output + 16 - left, wanted);
  pool->outputLeft = left - wanted;
  return RSA_OK;
}

void RandomPoolClear(RandomPool* pool) { OPENSSL_cleanse(pool, sizeof(*pool)); }

void CopyBytes(uint8_t* to, const uint8_t* from, int length) {
  if (length > 0) std::memmove(to, from, static_cast<size_t>(length));
}

void ZeroBytes(uint8_t* to, int length) {
  if (length > 0) std::memset(to, 0, static_cast<size_t>(length));
}

int CompareBytes(const uint8_t* a, const uint8_t* b, int length) {
  return length > 0 ? std::memcmp(a, b, static_cast<size_t>(length)) : 0;
}
