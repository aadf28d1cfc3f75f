// Signatures and ciphertexts from files through the RSA core's unpadding, and the
// division under every modular step, on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "signature/rsa/number.h"
#include "signature/rsa/rsa_core.h"

namespace {

struct FixedKey {
  RsaPublicKeyRecord pub{};
  RsaPrivateKeyRecord priv{};
  FixedKey() {
    uint8_t seed[16] = {7, 7, 7};
    RandomPool pool;
    RandomPoolInit(&pool);
    for (int i = 0; i < 16; ++i) RandomPoolMix(&pool, seed, sizeof(seed));
    RsaKeyRequest request{512, 1};
    if (RsaGenerateKeys(&pub, &priv, &request, &pool) != RSA_OK) __builtin_trap();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FixedKey key;
  if (size < 1) return 0;
  const uint8_t mode = data[0] % 3;
  ++data;
  --size;
  const int length = static_cast<int>(size > 300 ? 300 : size);
  uint8_t out[RSA_MAX_LEN];
  int outLen = 0;
  if (mode == 0) {
    (void)RsaVerifyUnpad(out, &outLen, data, length, &key.pub);
  } else if (mode == 1) {
    (void)RsaDecryptUnpad(out, &outLen, data, length, &key.priv);
  } else {
    // Dividend and divisor of any digit counts, cut from the input.
    NumDigit c[MAX_WIDE_DIGITS] = {}, d[MAX_DIGITS] = {}, q[MAX_WIDE_DIGITS], r[MAX_DIGITS];
    const int split = length / 2;
    const int cDigits = (split + 3) / 4 > MAX_WIDE_DIGITS ? MAX_WIDE_DIGITS : (split + 3) / 4;
    const int dDigits = (length - split + 3) / 4 > MAX_DIGITS ? MAX_DIGITS : (length - split + 3) / 4;
    NumDecode(c, cDigits, data, split);
    NumDecode(d, dDigits, data + split, length - split);
    NumDivMod(q, r, c, cDigits, d, dDigits);
  }
  return 0;
}
