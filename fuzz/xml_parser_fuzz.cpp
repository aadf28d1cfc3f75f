// Any bytes through the loader; what loads must write out as a document that loads
// again, and the second writing must equal the third.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "xml/xml_load.h"
#include "xml/xml_writer.h"

namespace {

std::string Write(const CXmlNode& root) {
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  if (XmlWriteStream(f, &root, 0, 0) != 0) __builtin_trap();
  fclose(f);
  std::string text(data, size);
  free(data);
  return text;
}

int Parse(const std::string& text, CXmlNode* root, const char* target) {
  return XmlParseBuffer(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()), target,
                        root, 0, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  static const char* kTargets[] = {"utf-8", "windows-1251", "koi8-r", "x"};
  const char* target = size ? kTargets[data[0] & 3] : "utf-8";
  std::vector<unsigned char> bytes(data, data + size);  // exact size, so reads past it are seen
  CXmlNode root;
  char message[kXmlErrorTextSize];
  if (XmlParseBuffer(bytes.data(), static_cast<int>(bytes.size()), target, &root, 0, message) != 0) return 0;
  std::string first = Write(root);
  CXmlNode again;
  if (Parse(first, &again, "utf-8") != 0) __builtin_trap();
  std::string second = Write(again);
  CXmlNode third;
  if (Parse(second, &third, "utf-8") != 0) __builtin_trap();
  if (Write(third) != second) __builtin_trap();
  return 0;
}
