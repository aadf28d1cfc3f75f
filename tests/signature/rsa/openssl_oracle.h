// OpenSSL as the independent oracle of the RSA core's tests: big numbers, raw and
// PKCS#1 v1.5 RSA operations on the same keys, MD5, and the properties a generated
// key must have.
#pragma once

#include <openssl/bn.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "signature/rsa/number.h"
#include "signature/rsa/rsa_core.h"

struct BnFree {
  void operator()(BIGNUM* bn) const { BN_free(bn); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;

struct RsaFree {
  void operator()(RSA* rsa) const;
};
using RsaPtr = std::unique_ptr<RSA, RsaFree>;

using Bytes = std::vector<uint8_t>;

BnPtr NewBn();
BnPtr BnFromDigits(const NumDigit* a, int digits);
BnPtr BnFromBytes(const uint8_t* bytes, int length);
// The BN's value into `digits` digits (it must fit).
void DigitsFromBn(NumDigit* a, int digits, const BIGNUM* bn);
BnPtr BnFromDigit(uint32_t value);

// An OpenSSL key holding the record's numbers, and the record of an OpenSSL key (the
// larger prime first, its coefficient to match).
RsaPtr OpensslKeyFromRecord(const RsaPrivateKeyRecord& record);
RsaPrivateKeyRecord RecordFromOpensslKey(const RSA* rsa, uint32_t bits);
RsaPtr GenerateOpensslKey(int bits, unsigned long e = RSA_F4);
RsaPublicKeyRecord PublicRecordOf(const RsaPrivateKeyRecord& record);

// RSA_private_encrypt, RSA_public_decrypt, RSA_public_encrypt, RSA_private_decrypt
// with the given padding; empty on failure.
Bytes OpensslPrivateEncrypt(RSA* rsa, const Bytes& in, int padding);
Bytes OpensslPublicDecrypt(RSA* rsa, const Bytes& in, int padding);
Bytes OpensslPublicEncrypt(RSA* rsa, const Bytes& in, int padding);
Bytes OpensslPrivateDecrypt(RSA* rsa, const Bytes& in, int padding);

Bytes Md5Of(const uint8_t* data, size_t length);

// Checks with gtest every property a generated key pair of `bits` bits and public
// exponent `e` must have.
void ExpectGeneratedKey(const RsaPublicKeyRecord& pub, const RsaPrivateKeyRecord& priv,
                        uint32_t bits, uint32_t e);

// The primes RsaGenerateKeys must find from a pool seeded with `seed` mixed in until
// satisfied, found here with OpenSSL alone: the pool rebuilt on OpenSSL's MD5, the
// candidates walked and tested with BN_check_prime. Returns {larger, smaller}; with
// `next`, also the 16 bytes the pool gives after the search.
std::pair<BnPtr, BnPtr> ExpectedPrimes(const Bytes& seed, uint32_t bits, uint32_t e,
                                       Bytes* next = nullptr);

// A pool seeded the way engine 0 seeds it.
RandomPool SeededPool(const Bytes& seed);

// The pool rebuilt on OpenSSL's EVP MD5: the state a 128-bit big-endian counter that
// mixing adds digests to, the output the digests of successive states.
class Md5PoolModel {
 public:
  void Mix(const Bytes& block);
  Bytes Read(size_t count);

 private:
  uint8_t state_[16] = {};
  uint8_t output_[16] = {};
  size_t left_ = 0;
};

// An OpenSSL-generated key and its records, made once per process for each size.
struct OracleKeyPair {
  RsaPtr rsa;
  RsaPrivateKeyRecord priv;
  RsaPublicKeyRecord pub;
  int k;  // modulus bytes
};
const OracleKeyPair& CachedOpensslKey(int bits);
