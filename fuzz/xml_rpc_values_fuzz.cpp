#include <cstddef>
#include <cstdint>
#include <vector>

#include "xml/xml_rpc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  XmlEncoding target = size ? static_cast<XmlEncoding>(data[0] & 3) : kXmlEncodingUtf8;
  std::vector<unsigned char> bytes(data, data + size);
  XmlRpcDocument document;
  XmlRpcClearDocument(&document);
  (void)XmlRpcReadValues(&document, bytes.data(), static_cast<int>(bytes.size()), target);
  XmlRpcFreeDocument(&document);
  return 0;
}
