// OpenPublicKey over arbitrary text: the lookup walk, the armour, the packets and the
// certification check.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "key_fuzz_support.h"

// First byte: bit 0 asks for the serial 12345678 (else the first "NS" document), bit 1
// checks the certification with the library's own key; the rest is the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  KeyFuzzLibrary& library = FuzzLibrary();
  const uint32_t serial = (data[0] & 1) ? 12345678 : 0;
  KeyHandle* certifier = (data[0] & 2) ? &library.pub : nullptr;
  std::vector<char> text(data + 1, data + size);  // exact size: ASan sees any overread
  KeyHandle key{};
  int rc = OpenPublicKey(RsarefEngine, text.data(), static_cast<int>(text.size()), serial, &key, certifier);
  if (rc > 0) __builtin_trap();
  if (rc < 0) {
    for (size_t i = 0; i < sizeof(key); ++i)
      if (reinterpret_cast<const uint8_t*>(&key)[i]) __builtin_trap();  // failures leave it zero
    return 0;
  }
  if (key.kind != KeyKindPublic || (serial && key.serial != serial)) __builtin_trap();
  if (CloseKey(&key) != 0) __builtin_trap();
  return 0;
}
