// Writing a tree back as XML.
#pragma once

#include <cstdio>

class CXmlNode;

enum XmlWriteFlags : int {
  kXmlWriteNoOwnTags = 1,    // leave out the node's own start and end tags
  kXmlWriteNoEmptyForm = 2,  // "<a></a>" in place of "<a/>"
  kXmlWriteCompact = 4,      // no TABs and no line ends
};

// Writes the node and its subtree at `level` TABs of indentation. A node without a name
// (a root) writes only its children. Returns 0, or -1 for a null node or a failed
// write to the stream.
[[nodiscard]] int XmlWriteStream(FILE* stream, const CXmlNode* node, int level, int flags,
                                 const void* unused = nullptr);

// Writes the tree to a file under a windows-1251 declaration, in the file writer's own
// layout, through the atomic writer (base/atomic_file.h), so a failed write leaves what
// was there. -1 and "Error open file [<path>]" when it cannot be created; -1 and the
// writer's reason when a write, sync or rename fails.
[[nodiscard]] int XmlWriteFile(const char* path, const CXmlNode* node, int unused, char* errorText);

// The text with "&", "<", ">", CR and LF written as references, and, for an attribute
// value, the double quote as well; the spaces and TABs at either end of an element's
// text are written as references too, so a reader keeps them. 0, or -1 when a write
// fails.
[[nodiscard]] int XmlEscapeText(FILE* stream, const char* text, int length, bool attribute);

// Bounded escaping copies ("&" as "&amp;", "<" as "&lt;"): they stop at the end of the
// text or before the first character or reference that does not fit in front of the
// last byte, end the destination with a NUL and return the bytes written.
int XmlEscapeToBuffer(char* destination, int size, const char* text);
int XmlEscapeToBuffer(char* destination, int size, const char* text, int length);
int XmlEscapeToBufferF(char* destination, int size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
