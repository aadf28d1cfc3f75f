#include "binding/anchored_file.h"

#include <climits>
#include <cstring>

#include "binding/anchor_cipher.h"

bool HasAnchorHeader(const uint8_t* data, size_t size) {
  return size >= kAnchorHeaderLength && std::memcmp(data, kAnchorHeader, kAnchorHeaderLength) == 0;
}

AnchoredFileText DecodeAnchoredFile(const uint8_t* data, size_t size, std::string* failure) {
  AnchoredFileText result;
  if (!HasAnchorHeader(data, size)) {
    result.text.assign(data, size);
    return result;
  }
  result.wasAnchored = 1;
  const uint8_t* end = data + size;
  const uint8_t* firstFeed =
      static_cast<const uint8_t*>(std::memchr(data, '\n', size));
  if (firstFeed == nullptr) return result;
  const uint8_t* hex = firstFeed + 1;
  const uint8_t* secondFeed =
      static_cast<const uint8_t*>(std::memchr(hex, '\n', static_cast<size_t>(end - hex)));
  size_t hexLength = static_cast<size_t>((secondFeed ? secondFeed : end) - hex);
  if (hexLength > static_cast<size_t>(INT_MAX - 1)) hexLength = INT_MAX - 1;

  SecureBytes out(hexLength + 2);
  int n = AnchorDecrypt(reinterpret_cast<const char*>(hex), static_cast<int>(hexLength),
                        reinterpret_cast<char*>(out.data()), failure);
  if (n > 0) result.text.assign(out.data(), static_cast<size_t>(n));
  return result;
}
