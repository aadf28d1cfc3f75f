// The library's own RSA: key records, the public and private operations, PKCS#1 v1.5
// block types 1 (signature) and 2 (encryption), key-pair generation and the MD5-driven
// random pool. Plain functions over caller-owned buffers; every operation returns 0 or
// one of the status codes below, which only engine 0 sees.
#pragma once

#include <cstdint>

enum RsaStatus : int {
  RSA_OK = 0,
  RSA_BAD_DATA = 0x401,
  RSA_BAD_LENGTH = 0x406,
  RSA_BAD_MODULUS_SIZE = 0x407,
  RSA_NEED_SEED = 0x408,
};

inline constexpr int RSA_MIN_BITS = 508;
inline constexpr int RSA_MAX_BITS = 2048;
inline constexpr int RSA_MAX_LEN = 256;        // modulus bytes
inline constexpr int RSA_MAX_PRIME_LEN = 128;  // prime bytes

// Numbers are big-endian, right-aligned and zero-filled on the left.
struct RsaPublicKeyRecord {
  uint32_t bits;
  uint8_t modulus[RSA_MAX_LEN];
  uint8_t publicExponent[RSA_MAX_LEN];
};

// prime1 > prime2, n = prime1 * prime2, exponent1 = d mod (prime1 - 1),
// exponent2 = d mod (prime2 - 1), coefficient = prime2^-1 mod prime1.
struct RsaPrivateKeyRecord {
  uint32_t bits;
  uint8_t modulus[RSA_MAX_LEN];
  uint8_t publicExponent[RSA_MAX_LEN];
  uint8_t privateExponent[RSA_MAX_LEN];
  uint8_t prime1[RSA_MAX_PRIME_LEN];
  uint8_t prime2[RSA_MAX_PRIME_LEN];
  uint8_t exponent1[RSA_MAX_PRIME_LEN];
  uint8_t exponent2[RSA_MAX_PRIME_LEN];
  uint8_t coefficient[RSA_MAX_PRIME_LEN];
};

struct RsaKeyRequest {
  uint32_t bits;               // 508 to 2048
  uint32_t useExponent65537;   // non-zero: e = 65537, zero: e = 3
};

struct RandomPool {
  uint32_t seedShortfall;      // seed bytes still wanted
  uint8_t state[16];           // a big-endian 128-bit counter
  uint32_t outputLeft;         // unread bytes at the end of `output`
  uint8_t output[16];          // the last MD5 output
};

inline constexpr uint32_t RANDOM_POOL_SEED_BYTES = 256;

// The modulus length in bytes of a record's `bits`.
constexpr int RsaModulusBytes(uint32_t bits) { return static_cast<int>((bits + 7) / 8); }

// in^e mod n and in^d mod n (by the CRT) as k bytes; RSA_BAD_DATA when in >= n.
// The private operation neither branches on nor indexes memory by the primes, the
// CRT exponents or the coefficient, and blinds its base with a factor from the
// system's random source; it also gives RSA_BAD_DATA for a record whose modulus is
// even or whose primes are even or wider than half the key size allows.
[[nodiscard]] int RsaPublicOp(uint8_t* out, int* outLen, const uint8_t* in, int inLen,
                              const RsaPublicKeyRecord* key);
[[nodiscard]] int RsaPrivateOp(uint8_t* out, int* outLen, const uint8_t* in, int inLen,
                               const RsaPrivateKeyRecord* key);

// Block type 2 then the public operation (out: k bytes).
[[nodiscard]] int RsaPadEncrypt(uint8_t* out, int* outLen, const uint8_t* in, int inLen,
                                const RsaPublicKeyRecord* key, RandomPool* pool);
// The private operation then the block type 2 check; the plaintext goes to the start
// of out, which has room for k - 11 bytes.
[[nodiscard]] int RsaDecryptUnpad(uint8_t* out, int* outLen, const uint8_t* in, int inLen,
                                  const RsaPrivateKeyRecord* key);
// Block type 1 then the private operation (out: k bytes).
[[nodiscard]] int RsaPadSign(uint8_t* out, int* outLen, const uint8_t* in, int inLen,
                             const RsaPrivateKeyRecord* key);
// The public operation then the block type 1 check; the data goes to the start of out,
// which has room for k - 11 bytes.
[[nodiscard]] int RsaVerifyUnpad(uint8_t* out, int* outLen, const uint8_t* in, int inLen,
                                 const RsaPublicKeyRecord* key);

[[nodiscard]] int RsaGenerateKeys(RsaPublicKeyRecord* publicKey, RsaPrivateKeyRecord* privateKey,
                                  const RsaKeyRequest* request, RandomPool* pool);

void RandomPoolInit(RandomPool* pool);
void RandomPoolMix(RandomPool* pool, const uint8_t* block, int length);
void RandomPoolNeeded(uint32_t* count, const RandomPool* pool);
[[nodiscard]] int RandomPoolRead(uint8_t* out, int length, RandomPool* pool);
void RandomPoolClear(RandomPool* pool);

void CopyBytes(uint8_t* to, const uint8_t* from, int length);
void ZeroBytes(uint8_t* to, int length);
int CompareBytes(const uint8_t* a, const uint8_t* b, int length);
