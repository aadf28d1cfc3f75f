// Engine 0 (RsarefEngine): RSA in software on the library's own RSA core. The engine
// of every key file: key pairs are generated on it, key documents are signed and
// checked through it, and its random bytes feed the code-phrase protection.
#pragma once

#include <cstdint>

#include "signature/frame/library.h"

struct RandomPool;
struct RsaPrivateKeyRecord;
struct RsaPublicKeyRecord;

// Bring-up and shut-down for the library's engine list: Init fills the fifteen slots,
// sets `ready` and seeds the engine's random pool from the system generator; Done
// clears the slots and the pool.
void InitRsarefEngine(CryptoEngine* record);
void DoneRsarefEngine(CryptoEngine* record);

// Restarts the engine's pool from `seed` exactly as initialisation seeds it from its
// 16-byte block (the block mixed in until the pool wants no more), so that key
// generation and random bytes repeat for the same seed. For tests and tools.
void SeedRsarefPoolForTesting(const uint8_t* seed, int length);

// Secret-key loading and release on their own, for an engine that borrows them to
// complete a key's CRT values (the key object behind engineData is then an
// RsaPrivateKeyRecord of signature/rsa/rsa_core.h).
[[nodiscard]] int RsarefLoadSecretKey(CryptoEngine* self, const KeyMaterial* material, KeyHandle* key);
int RsarefFreeSecretKey(CryptoEngine* self, KeyHandle* key);

// Routines of the engine that its slots do not use.

// Clears a pool as the engine's shut-down clears its own (a null pool is left alone).
void RsarefClearPool(RandomPool* pool);

// Completes a private record's CRT values from its d and primes: the larger prime goes
// first, then coefficient = prime2^-1 mod prime1, exponent1 = d mod (prime1 - 1) and
// exponent2 = d mod (prime2 - 1). Returns 0, or -1 (record untouched) when the numbers
// cannot give them: `bits` outside 1..2048, a prime below 2 or wider than half the
// modulus's digits, or primes without an inverse of each other.
[[nodiscard]] int RsarefDeriveCrtValues(RsaPrivateKeyRecord* record);

// A key pair of `bits` bits (e = 65537) made by CryptoAPI instead of the RSA core: a
// CALG_RSA_SIGN pair generated exportable in a verify-only context, exported as a
// PRIVATEKEYBLOB and turned into the two records, its CRT values derived as above.
// Returns 0, or -1 with both records wiped when `bits` is outside the records' range
// (508..2048) or CryptoAPI does not deliver (sizes that are not a multiple of 16 among
// them).
[[nodiscard]] int RsarefGenerateKeysWithCapi(RsaPublicKeyRecord* publicKey,
                                             RsaPrivateKeyRecord* privateKey, int bits);

// `count` bytes from the system generator through CryptoAPI (a verify-only context):
// returns count, or 0 on any failure.
[[nodiscard]] int RsarefSystemRandomBytes(uint8_t* buffer, int count);
