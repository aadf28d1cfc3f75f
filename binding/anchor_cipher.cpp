#include "binding/anchor_cipher.h"

#include <openssl/sha.h>

#include <climits>
#include <cstring>
#include <vector>

#include "binding/anchor_identity.h"
#include "binding/hex_text.h"
#include "binding/machine_identity.h"

namespace {

const uint8_t kZeroIv[kRc5BlockSize] = {};

// Texts longer than this would overflow the int results (2L + 1).
constexpr long long kMaxAnchorText = (INT_MAX - 1) / 2 - kAnchorPadding;

// The identity, and at once the key derived from it; the identity's buffer is wiped
// when this returns. nullopt when there is no identity, with the reason in `failure`.
std::optional<Rc5Cbc> KeyFromMachineIdentity(std::string* failure) {
  SecureBytes identity(kMachineIdentitySize);
  char* text = reinterpret_cast<char*>(identity.data());
  if (CollectAnchorIdentity(text, kMachineIdentitySize, failure) <= 0) return std::nullopt;
  identity[kMachineIdentitySize - 1] = 0;
  return DeriveAnchorKey(text);
}

}  // namespace

std::optional<Rc5Cbc> DeriveAnchorKey(const char* identity) {
  if (identity == nullptr) return std::nullopt;
  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const uint8_t*>(identity), std::strlen(identity), digest);
  Rc5Cbc key(digest, kAnchorKeyLength, kAnchorRounds);
  OPENSSL_cleanse(digest, sizeof(digest));
  return key;
}

int AnchorEncrypt(const char* text, int n, char* out) {
  return AnchorEncrypt(text, n, out, nullptr);
}

int AnchorEncrypt(const char* text, int n, char* out, std::string* failure) {
  std::optional<Rc5Cbc> key = KeyFromMachineIdentity(failure);
  if (!key) return -1;
  if (n < 0) n = text ? static_cast<int>(std::strlen(text)) : 0;
  if (n > 0 && text == nullptr) return -1;
  if (n > kMaxAnchorText) return -1;
  const size_t length = static_cast<size_t>(AnchoredPlainLength(n));
  if (out == nullptr) return static_cast<int>(2 * length + 1);

  // The text and one NUL, repeated from the start up to L bytes.
  SecureBytes plain(length);
  const size_t period = static_cast<size_t>(n) + 1;
  for (size_t i = 0; i < length; ++i) {
    size_t at = i % period;
    plain[i] = at < static_cast<size_t>(n) ? static_cast<uint8_t>(text[at]) : 0;
  }
  std::vector<uint8_t> cipher(length);
  key->Encrypt(kZeroIv, plain.data(), length, cipher.data());
  BytesToHexLower(cipher.data(), length, out);
  out[2 * length] = '\0';
  return static_cast<int>(2 * length);
}

int AnchorDecrypt(const char* hex, int length, char* out) {
  return AnchorDecrypt(hex, length, out, nullptr);
}

int AnchorDecrypt(const char* hex, int length, char* out, std::string* failure) {
  std::optional<Rc5Cbc> key = KeyFromMachineIdentity(failure);
  if (!key) return -1;
  if (hex == nullptr || length < 0) length = 0;
  std::vector<uint8_t> cipher(static_cast<size_t>(length) / 2);
  size_t count = HexToBytes(hex, static_cast<size_t>(length), cipher.data());
  SecureBytes plain(count + 1);  // zeroed, so a NUL always follows
  key->Decrypt(kZeroIv, cipher.data(), count, plain.data());
  size_t textLength = std::strlen(reinterpret_cast<const char*>(plain.data()));
  std::memcpy(out, plain.data(), textLength);
  out[textLength] = '\0';
  return static_cast<int>(textLength);
}

std::optional<SecureString> AnchorDecryptToString(const char* hex, int length) {
  if (length < 0) length = hex ? static_cast<int>(std::strlen(hex)) : 0;
  SecureBytes out(static_cast<size_t>(length) / 2 + 1);
  int n = AnchorDecrypt(hex, length, reinterpret_cast<char*>(out.data()));
  if (n < 0) return std::nullopt;
  return SecureString(std::string_view(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n)));
}

std::optional<std::string> MakeAnchoredText(const char* text, int n, std::string* failure) {
  if (n < 0) n = text ? static_cast<int>(std::strlen(text)) : 0;
  if (n > kMaxAnchorText) {
    if (failure) *failure = "the text is too long";
    return std::nullopt;
  }
  std::string digits(static_cast<size_t>(2 * AnchoredPlainLength(n) + 1), '\0');
  int written = AnchorEncrypt(text, n, digits.data(), failure);
  if (written < 0) return std::nullopt;
  digits.resize(static_cast<size_t>(written));
  return "HARDANCHOR\n" + digits + "\n";
}
