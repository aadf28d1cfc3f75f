// Loading a document into a caller's root node.
#pragma once

#include "xml/xml_error.h"
#include "xml/xml_node.h"

// Reads the file into `root` with texts converted into the named encoding. Returns 0,
// -100 (no parser), -101 (the file cannot be opened or read) or a parser code, with
// the message in `errorText` (at least kXmlErrorTextSize bytes, or null):
// "<parser text>. Line(<LF bytes read>)". A UTF-8 byte-order mark is skipped. On
// failure the root keeps what was built; the caller frees the tree in any case.
[[nodiscard]] int XmlLoadFile(const char* path, const char* targetEncoding, CXmlNode* root, int unused,
                              char* errorText);
// The same over bytes in memory.
[[nodiscard]] int XmlParseBuffer(const unsigned char* bytes, int count, const char* targetEncoding,
                                 CXmlNode* root, int unused, char* errorText);
