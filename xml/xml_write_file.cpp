#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/atomic_file.h"
#include "xml/xml_error.h"
#include "xml/xml_node.h"
#include "xml/xml_writer.h"

namespace {

bool Put(FILE* f, const char* s) { return fputs(s, f) != EOF; }

bool Indent(FILE* f, int level) {
  for (int i = 0; i < level; ++i)
    if (fputc('\t', f) == EOF) return false;
  return true;
}

// The file layout: end tags without indentation, an empty element as "<a>" and "</a>"
// on two lines.
bool WriteFileNode(FILE* f, const CXmlNode* node, int level) {
  if (node->IsComment())
    return Indent(f, level) && Put(f, "<!--") && Put(f, node->GetValue()) && Put(f, "-->\n");
  const char* name = node->GetName();
  if (!*name) {
    if (!Put(f, "\n")) return false;
    for (const CXmlNode* c = node->GetFirstChild(); c; c = c->GetNext())
      if (!WriteFileNode(f, c, level)) return false;
    return true;
  }
  if (!Indent(f, level) || !Put(f, "<") || !Put(f, name)) return false;
  for (const CXmlNode* a = node->GetFirstAttribute(); a; a = a->GetNext()) {
    if (!Put(f, " ") || !Put(f, a->GetName()) || !Put(f, "=\"")) return false;
    if (XmlEscapeText(f, a->GetValue(), a->GetValueLength(), true) != 0 || !Put(f, "\"")) return false;
  }
  if (!Put(f, ">")) return false;
  bool hasChildren = node->GetFirstChild() != nullptr;
  bool hasValue = node->GetValueLength() != 0;
  if ((hasChildren || !hasValue) && !Put(f, "\n")) return false;
  for (const CXmlNode* c = node->GetFirstChild(); c; c = c->GetNext())
    if (!WriteFileNode(f, c, level + 1)) return false;
  if (hasValue && XmlEscapeText(f, node->GetValue(), node->GetValueLength(), false) != 0) return false;
  return Put(f, "</") && Put(f, name) && Put(f, ">\n");
}

}  // namespace

int XmlWriteFile(const char* path, const CXmlNode* node, int, char* errorText) {
  if (errorText) errorText[0] = '\0';
  if (!node || !path) return -1;
  auto fail = [&](const std::string& text) {
    if (errorText) std::snprintf(errorText, kXmlErrorTextSize, "%s", text.c_str());
    return -1;
  };
  AtomicFileWriter file;
  if (!file.Open(path)) {
    if (errorText) std::snprintf(errorText, kXmlErrorTextSize, "Error open file [%s]", path);
    return -1;
  }
  // The document is formed in memory and handed to the writer whole.
  char* bytes = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&bytes, &size);
  const std::string noMemory =
      std::string("Cannot form the document for ") + path + ": out of memory.";
  if (!f) return fail(noMemory);
  bool formed = Put(f, "<?xml version=\"1.0\" encoding=\"windows-1251\" ?>\n") &&
                WriteFileNode(f, node, 0);
  formed = (fclose(f) == 0) && formed;
  std::string document = formed && bytes ? std::string(bytes, size) : std::string();
  std::free(bytes);
  if (!formed) return fail(noMemory);
  FileResult result = file.Write(document.data(), document.size());
  if (result) result = file.Commit();
  return result ? 0 : fail(result.error);
}
