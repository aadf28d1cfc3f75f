// The key generator's prime search over the RSA core's numbers.
#pragma once

#include "signature/rsa/number.h"
#include "signature/rsa/rsa_core.h"

// Draws digits * 4 bytes from the pool as the starting point in [low, high], makes it
// 1 mod step and walks up by step to the first probable prime. RSA_NEED_SEED from the
// pool; RSA_BAD_DATA when the walk passes high.
[[nodiscard]] int FindPrimeInRange(NumDigit* a, const NumDigit* low, const NumDigit* high,
                                   const NumDigit* step, int digits, RandomPool* pool);

// Tries 3, 5, 7 and 11; a one-digit a equal to one of them has no small factor.
bool HasSmallFactor(const NumDigit* a, int digits);

// No small factor and the prime tests below.
bool IsProbablePrime(const NumDigit* a, int digits);
// 2^a mod a = 2, then Miller-Rabin rounds to the first primes as bases, as many as
// MillerRabinRounds gives for a's size. The rounds draw nothing from the pool.
bool PassesPrimeTests(const NumDigit* a, int digits);
bool PassesFermatBase2(const NumDigit* a, int digits);
bool PassesMillerRabin(const NumDigit* a, int digits, int rounds);
int MillerRabinRounds(int bits);
