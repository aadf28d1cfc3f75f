// RC5 with 32-bit words (64-bit blocks) in CBC mode, on Crypto++'s RC5. The rounds are
// always given: Crypto++ defaults to 16, anchored files use 12.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

inline constexpr size_t kRc5BlockSize = 8;

class Rc5Cbc {
 public:
  Rc5Cbc(const uint8_t* key, size_t keyLength, int rounds);
  ~Rc5Cbc();
  Rc5Cbc(Rc5Cbc&&) noexcept;
  Rc5Cbc& operator=(Rc5Cbc&&) noexcept;
  Rc5Cbc(const Rc5Cbc&) = delete;
  Rc5Cbc& operator=(const Rc5Cbc&) = delete;

  // Enciphers n bytes from the IV. A partial last block is padded with zero bytes, so
  // out receives n rounded up to whole blocks.
  void Encrypt(const uint8_t iv[kRc5BlockSize], const uint8_t* in, size_t n, uint8_t* out) const;

  // Deciphers n bytes from the IV into exactly n bytes of out. A partial last block is
  // read as if padded with zero bytes; nothing past in[n - 1] is read.
  void Decrypt(const uint8_t iv[kRc5BlockSize], const uint8_t* in, size_t n, uint8_t* out) const;

 private:
  struct Schedules;
  std::unique_ptr<Schedules> schedules_;
};
