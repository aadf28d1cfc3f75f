// The CryptoAPI key blob of a decoded key: a PUBLICKEYBLOB or PRIVATEKEYBLOB of
// CALG_RSA_KEYX with its numbers little-endian.
#pragma once

#include "signature/frame/library.h"
#include "signature/frame/secure_buffer.h"

// The modulus length in bytes of a material's bit count, 0 when the count is not in
// 1 to 2048.
[[nodiscard]] int CapiModulusLength(const KeyMaterial& material);

// Builds the blob of a public key (`secret` false: n and e) or a secret key (all its
// numbers; the CRT values, the order of the primes and the coefficient come from the
// software engine's loading of the material, which refuses an n that is not p * q).
// ERR_BAD_KEY when the material cannot be put into a blob: bits outside 1 to 2048, a
// number longer than its place in the blob, a public exponent over 32 bits.
[[nodiscard]] int BuildCapiKeyBlob(const KeyMaterial& material, bool secret, SecureBytes& blob);
