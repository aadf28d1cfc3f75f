#include "xml/xml_tag_stack.h"

#include <cstring>

#include "xml/xml_error.h"

int XmlTagStack::Push(const char* name, int length) {
  if (depth >= kRows - 1 || length < 0 || length > kMaxName) return kXmlInternalError;
  ++depth;
  std::memcpy(rows[depth], name, static_cast<size_t>(length));
  rows[depth][length] = '\0';
  return 0;
}

const char* XmlTagStack::Pop() {
  if (depth == 0) return rows[0];
  return rows[depth--];
}
