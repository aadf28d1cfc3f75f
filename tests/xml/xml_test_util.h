// Helpers of the XML tests: loading from text, writing to text, the xmllint oracle and
// tree comparison.
#pragma once

#include <string>

#include "xml/xml_node.h"

// XmlParseBuffer over the text; returns the code and leaves the message in `message`.
int ParseText(const std::string& text, CXmlNode* root, const char* target = "utf-8",
              std::string* message = nullptr);
// XmlWriteStream into a string; `rc` receives the result.
std::string WriteText(const CXmlNode* node, int level = 0, int flags = 0, int* rc = nullptr);
// True when `xmllint --noout` accepts the document.
bool XmllintAccepts(const std::string& document);
// Names, values, attributes, comments and children equal, in order.
bool SameTree(const CXmlNode* a, const CXmlNode* b, std::string* why = nullptr);
// The bytes of a file under tests/xml/data.
std::string ReadTestData(const std::string& name);
