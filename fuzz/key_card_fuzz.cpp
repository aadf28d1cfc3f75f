#include <cstddef>
#include <cstdint>
#include <vector>

#include "signature/frame/radix64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);
  uint32_t serial = 0;
  char userId[21] = {};
  ParseKeyParams(text.data(), static_cast<int>(text.size()), &serial, userId);
  return 0;
}
