/*
 * Encrypts and decrypts byte buffers in RC5-CBC under a key that DeriveAnchorKey makes from the
 * identity text CollectAnchorIdentity gathers. Encryption puts a random header, used as the IV,
 * ahead of the zero-padded ciphertext; decryption reads that header back as the IV.
 */
#include "binding/anchor_binary.h"

#include <openssl/rand.h>

#include <climits>
#include <cstring>
#include <optional>

#include "base/secure_buffer.h"
#include "binding/anchor_cipher.h"
#include "binding/anchor_identity.h"
#include "binding/machine_identity.h"

namespace {

// Inputs larger than this would overflow L + 20.
constexpr long long kMaxBinaryInput = INT_MAX - kAnchorBinaryHeader - kAnchorPadding;

std::optional<Rc5Cbc> IdentityKey() {
  SecureBytes identity(kMachineIdentitySize);
  char* text = reinterpret_cast<char*>(identity.data());
  if (CollectAnchorIdentity(text, kMachineIdentitySize) <= 0) return std::nullopt;
  // Forces a terminating zero, so the identity is a C string even when the collector filled the
  // whole buffer.
  identity[kMachineIdentitySize - 1] = 0;
  return DeriveAnchorKey(text);
}

}  // namespace

int AnchorEncryptBinary(const uint8_t* in, int n, uint8_t* out, int* capacity) {
  if (n < 0 || n > kMaxBinaryInput || (n > 0 && !in) || !out || !capacity) return -1;
  const int length = static_cast<int>(AnchoredPlainLength(n));
  // When the buffer is too small, -1 returns without reporting the size needed.
  if (*capacity < length + kAnchorBinaryHeader) return -1;
  std::optional<Rc5Cbc> key = IdentityKey();
  if (!key) return -1;
  // The header is the IV, so it comes from the cryptographic generator.
  uint8_t header[kAnchorBinaryHeader];
  if (RAND_bytes(header, sizeof header) != 1) return -1;
  SecureBytes plain(static_cast<size_t>(length));  // zero padding
  if (n > 0) std::memcpy(plain.data(), in, static_cast<size_t>(n));
  std::memcpy(out, header, sizeof header);
  key->Encrypt(header, plain.data(), plain.size(), out + kAnchorBinaryHeader);
  *capacity = length + kAnchorBinaryHeader;
  return *capacity;
}

int AnchorDecryptBinary(const uint8_t* in, int n, uint8_t* out) {
  if (!in || !out || n < kAnchorBinaryHeader) return -1;
  const int length = n - kAnchorBinaryHeader;
  if (length % static_cast<int>(kRc5BlockSize) != 0) return -1;
  std::optional<Rc5Cbc> key = IdentityKey();
  if (!key) return -1;
  key->Decrypt(in, in + kAnchorBinaryHeader, static_cast<size_t>(length), out);
  // The length includes the zero padding added on encryption; out must hold n minus the header.
  return length;
}
