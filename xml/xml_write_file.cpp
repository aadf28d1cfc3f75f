#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "xml/xml_error.h"
#include "xml/xml_file_seam.h"
#include "xml/xml_node.h"
#include "xml/xml_writer.h"

namespace {

FILE* OpenWithFdopen(int fd) { return fdopen(fd, "w"); }

XmlStreamOpener g_opener = OpenWithFdopen;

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

void XmlSetStreamOpenerForTest(XmlStreamOpener opener) { g_opener = opener ? opener : OpenWithFdopen; }

int XmlWriteFile(const char* path, const CXmlNode* node, int, char* errorText) {
  if (errorText) errorText[0] = '\0';
  if (!node || !path) return -1;
  std::string temporary = std::string(path) + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  FILE* f = fd >= 0 ? g_opener(fd) : nullptr;
  if (!f) {
    if (fd >= 0) {
      close(fd);
      unlink(temporary.c_str());
    }
    if (errorText) std::snprintf(errorText, kXmlErrorTextSize, "Error open file [%s]", path);
    return -1;
  }
  struct stat old;
  mode_t mode = stat(path, &old) == 0 ? (old.st_mode & 07777) : 0644;
  bool ok = fchmod(fd, mode) == 0;
  ok = ok && Put(f, "<?xml version=\"1.0\" encoding=\"windows-1251\" ?>\n") && WriteFileNode(f, node, 0);
  ok = ok && fflush(f) == 0 && fsync(fileno(f)) == 0;
  ok = (fclose(f) == 0) && ok;
  if (ok && rename(temporary.c_str(), path) == 0) return 0;
  unlink(temporary.c_str());
  return -1;
}
