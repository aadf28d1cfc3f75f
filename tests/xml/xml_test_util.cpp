#include "tests/xml/xml_test_util.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/temp_dir.h"
#include "xml/xml_load.h"
#include "xml/xml_writer.h"

int ParseText(const std::string& text, CXmlNode* root, const char* target, std::string* message) {
  char error[kXmlErrorTextSize] = "unset";
  int rc = XmlParseBuffer(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()),
                          target, root, 0, error);
  if (message) *message = error;
  return rc;
}

std::string WriteText(const CXmlNode* node, int level, int flags, int* rc) {
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  int result = XmlWriteStream(f, node, level, flags);
  fclose(f);
  std::string text(data, size);
  free(data);
  if (rc) *rc = result;
  return text;
}

bool XmllintAccepts(const std::string& document) {
  TempDir dir;
  std::string path = dir.file("doc.xml");
  WriteFileBytes(path, document);
  std::string command = "xmllint --noout '" + path + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

bool SameTree(const CXmlNode* a, const CXmlNode* b, std::string* why) {
  auto fail = [&](const std::string& what) {
    if (why) *why = what + " at <" + a->GetName() + ">";
    return false;
  };
  if (std::string(a->GetName()) != b->GetName()) return fail("name");
  if (a->IsComment() != b->IsComment()) return fail("kind");
  if (std::string(a->GetValue()) != b->GetValue()) return fail("value '" + std::string(a->GetValue()) + "'");
  const CXmlNode* x = a->GetFirstAttribute();
  const CXmlNode* y = b->GetFirstAttribute();
  for (; x && y; x = x->GetNext(), y = y->GetNext())
    if (!SameTree(x, y, why)) return false;
  if (x || y) return fail("attribute count");
  x = a->GetFirstChild();
  y = b->GetFirstChild();
  for (; x && y; x = x->GetNext(), y = y->GetNext())
    if (!SameTree(x, y, why)) return false;
  if (x || y) return fail("child count");
  return true;
}

std::string ReadTestData(const std::string& name) { return ReadFileBytes(std::string(TROVAX_TEST_DATA) + "/" + name); }
