#include <cstddef>
#include <cstdint>
#include <vector>

#include "xml/xml_rpc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  std::vector<unsigned char> bytes(data, data + size);
  XmlRpcNode root{};
  (void)XmlRpcReadTree(&root, bytes.data(), static_cast<int>(bytes.size()));
  XmlRpcFreeTree(&root);
  return 0;
}
