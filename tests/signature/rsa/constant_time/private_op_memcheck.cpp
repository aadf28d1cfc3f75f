// Runs under valgrind's memcheck: one private operation at 1024 and at 2048 bits with
// the private exponent, the primes, the CRT exponents and the coefficient marked
// undefined. Memcheck then reports every conditional jump, conditional move and memory
// address that depends on them, so a clean run means the operation neither branches
// on nor indexes memory by a secret. Exits non-zero on any report, on a wrong result,
// and when it is not run under valgrind (then it would check nothing).
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>

#include "signature/rsa/rsa_core.h"

namespace {

RandomPool SeededPool(uint8_t first) {
  uint8_t block[16];
  for (int i = 0; i < 16; ++i) block[i] = static_cast<uint8_t>(first + 11 * i);
  RandomPool pool;
  RandomPoolInit(&pool);
  for (int i = 0; i < 16; ++i) RandomPoolMix(&pool, block, sizeof(block));
  return pool;
}

void MarkSecrets(RsaPrivateKeyRecord& key, bool undefined) {
  void* fields[] = {key.privateExponent, key.prime1,    key.prime2,
                    key.exponent1,       key.exponent2, key.coefficient};
  size_t sizes[] = {sizeof(key.privateExponent), sizeof(key.prime1),    sizeof(key.prime2),
                    sizeof(key.exponent1),       sizeof(key.exponent2), sizeof(key.coefficient)};
  for (int i = 0; i < 6; ++i) {
    if (undefined)
      (void)VALGRIND_MAKE_MEM_UNDEFINED(fields[i], sizes[i]);
    else
      (void)VALGRIND_MAKE_MEM_DEFINED(fields[i], sizes[i]);
  }
}

// True when one marked private operation was clean and its result right.
bool Check(uint32_t bits, uint8_t seed) {
  RandomPool pool = SeededPool(seed);
  RsaPublicKeyRecord pub;
  RsaPrivateKeyRecord priv;
  RsaKeyRequest request{bits, 1};
  if (RsaGenerateKeys(&pub, &priv, &request, &pool) != RSA_OK) {
    std::printf("%u bits: key generation failed\n", bits);
    return false;
  }
  const int k = RsaModulusBytes(bits);
  uint8_t in[RSA_MAX_LEN], out[RSA_MAX_LEN], back[RSA_MAX_LEN];
  for (int i = 0; i < k; ++i) in[i] = static_cast<uint8_t>(0x5A ^ (i * 7));
  in[0] = 0;

  MarkSecrets(priv, true);
  const unsigned before = VALGRIND_COUNT_ERRORS;
  int outLen = 0;
  int rc = RsaPrivateOp(out, &outLen, in, k, &priv);
  const unsigned reports = VALGRIND_COUNT_ERRORS - before;
  // The result is public once made: only the way to it is checked.
  (void)VALGRIND_MAKE_MEM_DEFINED(out, sizeof(out));
  (void)VALGRIND_MAKE_MEM_DEFINED(&rc, sizeof(rc));
  (void)VALGRIND_MAKE_MEM_DEFINED(&outLen, sizeof(outLen));
  MarkSecrets(priv, false);

  int backLen = 0;
  bool right = rc == RSA_OK && outLen == k &&
               RsaPublicOp(back, &backLen, out, outLen, &pub) == RSA_OK && backLen == k &&
               std::memcmp(back, in, static_cast<size_t>(k)) == 0;
  std::printf("%u bits: %u secret-dependent reports, result %s\n", bits, reports,
              right ? "right" : "WRONG");
  return reports == 0 && right;
}

}  // namespace

int main() {
  if (!RUNNING_ON_VALGRIND) {
    std::printf("run this under valgrind: alone it checks nothing\n");
    return 2;
  }
  bool clean = Check(1024, 1);
  clean = Check(2048, 2) && clean;
  return clean ? 0 : 1;
}
