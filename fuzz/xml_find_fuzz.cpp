// Any path through Find and FindOrCreate over a fixed document.
#include <cstddef>
#include <cstdint>
#include <string>

#include "xml/xml_load.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string kDoc =
      "<configuration><!--c--><appSettings><add key=\"SD\" value=\"1\"/><add key=\"a]b\"/>"
      "<item id=\"7\">x</item><add/></appSettings><b><c d=\"e\"/></b></configuration>";
  CXmlNode root;
  if (XmlParseBuffer(reinterpret_cast<const unsigned char*>(kDoc.data()), static_cast<int>(kDoc.size()), "utf-8", &root,
                     0, nullptr) != 0)
    __builtin_trap();
  std::string path(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy of exactly the input
  CXmlNode& found = root.Find(path.c_str());
  found.SetText("changed");
  (void)root.Find("configuration").FindStep(path.c_str());
  CXmlNode& miss = root.Find("nothing/here");
  if (miss.GetFirstChild() || miss.GetFirstAttribute() || miss.GetValueLength()) __builtin_trap();
  CXmlNode& made = root.FindOrCreate(path.c_str());
  made.SetAttribute("k", "v");
  (void)root.GetChild(static_cast<int>(size) - 2);
  return 0;
}
