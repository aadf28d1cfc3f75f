#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "binding/anchor_cipher.h"
#include "binding/anchor_identity.h"
#include "binding/anchored_file.h"

namespace {

// A fixed identity, so runs are repeatable and no machine probe runs per input.
int FuzzIdentity(char* out, int size) {
  static const char kIdentity[] = "FUZZ IDENTITY";
  if (out == nullptr || size < static_cast<int>(sizeof(kIdentity))) return -1;
  std::memset(out, 0, static_cast<size_t>(size));
  std::memcpy(out, kIdentity, sizeof(kIdentity) - 1);
  return static_cast<int>(sizeof(kIdentity) - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScopedIdentityCollector identity(FuzzIdentity);
  // Exact-size copies so ASan sees any read past the input.
  std::vector<uint8_t> bytes(data, data + size);
  AnchoredFileText read = DecodeAnchoredFile(bytes.data(), bytes.size());
  if (read.wasAnchored != (size >= 10 && std::memcmp(data, "HARDANCHOR", 10) == 0)) __builtin_trap();
  if (!read.wasAnchored && read.text.size() != size) __builtin_trap();

  // The input as bare digits.
  std::vector<char> hex(data, data + size);
  std::vector<char> out(size / 2 + 1);
  int n = AnchorDecrypt(hex.data(), static_cast<int>(hex.size()), out.data());
  if (n < 0 || static_cast<size_t>(n) > size / 2) __builtin_trap();

  // What an anchored file yields anchors again and reads back the same.
  if (read.wasAnchored && !read.text.empty()) {
    auto again = MakeAnchoredText(reinterpret_cast<const char*>(read.text.data()),
                                  static_cast<int>(read.text.size()));
    if (!again) __builtin_trap();
    std::vector<uint8_t> file(again->begin(), again->end());
    AnchoredFileText back = DecodeAnchoredFile(file.data(), file.size());
    if (back.text.view() != read.text.view()) __builtin_trap();
  }
  return 0;
}
