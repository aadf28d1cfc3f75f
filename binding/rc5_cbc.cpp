#include "binding/rc5_cbc.h"

#include <cryptopp/rc5.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

// Crypto++ keeps each expanded key in a SecBlock, which wipes itself when freed.
struct Rc5Cbc::Schedules {
  Schedules(const uint8_t* key, size_t keyLength, int rounds)
      : encryption(key, keyLength, static_cast<unsigned>(rounds)),
        decryption(key, keyLength, static_cast<unsigned>(rounds)) {}
  CryptoPP::RC5::Encryption encryption;
  CryptoPP::RC5::Decryption decryption;
};

Rc5Cbc::Rc5Cbc(const uint8_t* key, size_t keyLength, int rounds)
    : schedules_(std::make_unique<Schedules>(key, keyLength, rounds)) {}
Rc5Cbc::~Rc5Cbc() = default;
Rc5Cbc::Rc5Cbc(Rc5Cbc&&) noexcept = default;
Rc5Cbc& Rc5Cbc::operator=(Rc5Cbc&&) noexcept = default;

void Rc5Cbc::Encrypt(const uint8_t iv[kRc5BlockSize], const uint8_t* in, size_t n,
                     uint8_t* out) const {
  uint8_t chain[kRc5BlockSize];
  std::memcpy(chain, iv, kRc5BlockSize);
  uint8_t block[kRc5BlockSize];
  for (size_t at = 0; at < n; at += kRc5BlockSize) {
    size_t take = std::min(kRc5BlockSize, n - at);
    std::memset(block, 0, sizeof(block));
    std::memcpy(block, in + at, take);
    for (size_t i = 0; i < kRc5BlockSize; ++i) block[i] ^= chain[i];
    schedules_->encryption.ProcessBlock(block, out + at);
    std::memcpy(chain, out + at, kRc5BlockSize);
  }
  OPENSSL_cleanse(block, sizeof(block));
}

void Rc5Cbc::Decrypt(const uint8_t iv[kRc5BlockSize], const uint8_t* in, size_t n,
                     uint8_t* out) const {
  uint8_t chain[kRc5BlockSize];
  std::memcpy(chain, iv, kRc5BlockSize);
  uint8_t cipher[kRc5BlockSize];
  uint8_t plain[kRc5BlockSize];
  for (size_t at = 0; at < n; at += kRc5BlockSize) {
    size_t take = std::min(kRc5BlockSize, n - at);
    std::memset(cipher, 0, sizeof(cipher));
    std::memcpy(cipher, in + at, take);
    schedules_->decryption.ProcessBlock(cipher, plain);
    for (size_t i = 0; i < take; ++i) out[at + i] = plain[i] ^ chain[i];
    std::memcpy(chain, cipher, kRc5BlockSize);
  }
  OPENSSL_cleanse(plain, sizeof(plain));
}
