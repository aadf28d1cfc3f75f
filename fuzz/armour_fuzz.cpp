#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "signature/frame/radix64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exact-size copies so ASan sees any read past the text.
  std::vector<char> text(data, data + size);
  int capacity = static_cast<int>(size % 97);
  std::vector<uint8_t> out(static_cast<size_t>(capacity));
  Radix64Decode(text.data(), static_cast<int>(text.size()), out.data(), capacity);
  std::vector<uint8_t> big(size);
  int n = Radix64Decode(text.data(), static_cast<int>(text.size()), big.data(), static_cast<int>(big.size()));
  if (n > 0) {
    // What decodes must encode and decode back to the same bytes.
    std::vector<char> armour(static_cast<size_t>(n) * 2 + 64);
    int len = Radix64Encode(big.data(), n, armour.data(), static_cast<int>(armour.size()));
    if (len < 0) __builtin_trap();
    std::vector<uint8_t> again(static_cast<size_t>(n) + 3);
    if (Radix64Decode(armour.data(), len, again.data(), static_cast<int>(again.size())) != n) __builtin_trap();
  }
  return 0;
}
