#include <cstring>

#include "xml/xml_node.h"
#include "xml/xml_writer.h"

namespace {

struct Out {
  FILE* stream;
  bool failed = false;

  void Text(const char* s) {
    if (!failed && fputs_unlocked(s, stream) == EOF) failed = true;
  }
  void Byte(char c) {
    if (!failed && fputc_unlocked(c, stream) == EOF) failed = true;
  }
  void Indent(int level, bool compact) {
    if (compact) return;
    for (int i = 0; i < level; ++i) Byte('\t');
  }
  void LineEnd(bool compact) {
    if (!compact) Byte('\n');
  }
  void Escaped(const CXmlNode* node, bool attribute) {
    if (!failed && XmlEscapeText(stream, node->GetValue(), node->GetValueLength(), attribute) != 0) failed = true;
  }
};

void WriteNode(Out& out, const CXmlNode* node, int level, int flags);

void WriteChildren(Out& out, const CXmlNode* node, int level, int flags) {
  for (const CXmlNode* c = node->GetFirstChild(); c && !out.failed; c = c->GetNext())
    WriteNode(out, c, level, flags & ~kXmlWriteNoOwnTags);
}

void WriteNode(Out& out, const CXmlNode* node, int level, int flags) {
  bool compact = flags & kXmlWriteCompact;
  if (node->IsComment()) {
    if (flags & kXmlWriteNoOwnTags) return;
    out.Indent(level, compact);
    out.Text("<!--");
    out.Text(node->GetValue());
    out.Text("-->");
    out.LineEnd(compact);
    return;
  }
  const char* name = node->GetName();
  bool hasChildren = node->GetFirstChild() != nullptr;
  if (!*name) {
    WriteChildren(out, node, level, flags);
    return;
  }
  bool ownTags = !(flags & kXmlWriteNoOwnTags);
  if (ownTags) {
    out.Indent(level, compact);
    out.Byte('<');
    out.Text(name);
    for (const CXmlNode* a = node->GetFirstAttribute(); a; a = a->GetNext()) {
      out.Byte(' ');
      out.Text(a->GetName());
      out.Text("=\"");
      out.Escaped(a, true);
      out.Byte('"');
    }
    if (!hasChildren && node->GetValueLength() == 0 && !(flags & kXmlWriteNoEmptyForm)) {
      out.Text("/>");
      out.LineEnd(compact);
      return;
    }
    out.Byte('>');
  }
  if (hasChildren) {
    out.LineEnd(compact);
    WriteChildren(out, node, level + 1, flags);
    out.Indent(level, compact);
  }
  // The value goes after the children, so an element holding both keeps both: the
  // text after the last child reads back as the element's value.
  if (node->GetValueLength() != 0) out.Escaped(node, false);
  if (ownTags) {
    out.Text("</");
    out.Text(name);
    out.Byte('>');
    out.LineEnd(compact);
  }
}

}  // namespace

int XmlWriteStream(FILE* stream, const CXmlNode* node, int level, int flags, const void*) {
  if (!node || !stream) return -1;
  Out out{stream};
  WriteNode(out, node, level, flags);
  if (!out.failed && (fflush(stream) != 0 || ferror(stream))) out.failed = true;
  return out.failed ? -1 : 0;
}
