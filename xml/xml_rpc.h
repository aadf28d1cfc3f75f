// Readers of XML-RPC messages (methodCall, methodResponse, fault), built on the
// tokenizer: one keeps every value as the document's raw text in a node tree, the
// other checks the grammar and stores typed values.
#pragma once

#include <cstdint>

#include "xml/code_page.h"
#include "xml/xml_error.h"

enum XmlRpcNodeType : int {
  kXmlRpcNodeMethodCall = 1,
  kXmlRpcNodeMethodResponse = 2,
  kXmlRpcNodeFault = 3,
  kXmlRpcNodeInt = 10,
  kXmlRpcNodeBoolean = 11,
  kXmlRpcNodeString = 12,  // also a value without a type element, and a struct member
  kXmlRpcNodeDouble = 13,
  kXmlRpcNodeDateTime = 14,
  kXmlRpcNodeBase64 = 15,
  kXmlRpcNodeNil = 16,
  kXmlRpcNodeStruct = 17,
  kXmlRpcNodeArray = 18,
};

struct XmlRpcNode {
  int type;
  char* name;  // the root's method name, a member's name
  XmlRpcNode* firstChild;
  XmlRpcNode* lastChild;
  XmlRpcNode* parent;  // null for top-level values
  XmlRpcNode* next;
  char* value;  // the element's text as it stands in the document
  int valueLength;
};

// Reads a message into a zeroed root; the caller frees it with XmlRpcFreeTree whatever
// the result. 0, -4 when no tokenizer can be made, or the first failure (-2 for
// anything outside the grammar).
[[nodiscard]] int XmlRpcReadTree(XmlRpcNode* root, const unsigned char* bytes, int count);
void XmlRpcFreeTree(XmlRpcNode* root);
// Frees the node's name, value and children and zeroes it; the record stays.
void XmlRpcFreeNode(XmlRpcNode* node);

enum XmlRpcValueType : uint8_t {
  kXmlRpcNil = 0,
  kXmlRpcBoolean = 1,
  kXmlRpcInt = 2,
  kXmlRpcDouble = 3,
  kXmlRpcString = 4,
  kXmlRpcDateTime = 5,
  kXmlRpcBase64 = 6,
  kXmlRpcStruct = 7,
  kXmlRpcArray = 8,
};

struct XmlRpcDateTime {
  uint8_t second, minute, hour, day, month, spare;
  uint16_t year;
};

struct XmlRpcValue {
  XmlRpcValue* parent;
  uint8_t type;
  char* name;     // a struct member's name
  uint32_t size;  // 4 for int and boolean, the byte length for string and base64
  union {
    int32_t integer;           // boolean, int
    double number;             // double
    char* text;                // string, base64 (NUL-terminated)
    XmlRpcDateTime dateTime;   // dateTime.iso8601
    XmlRpcValue* firstChild;   // struct, array
  } u;
  XmlRpcValue* lastChild;
  XmlRpcValue* next;
  void* reserved;
};

enum XmlRpcKind : uint8_t { kXmlRpcMethodCall = 1, kXmlRpcMethodResponse = 2, kXmlRpcFaultResponse = 3 };

struct XmlRpcDocument {
  uint8_t kind;
  char* methodName;
  XmlRpcValue* first;  // the top-level values in document order
  XmlRpcValue* last;
  XmlRpcValue* current;
};

// Reads and checks a message, texts converted from the document's encoding into
// `target`. Same codes as XmlRpcReadTree; on failure the document keeps what was read.
[[nodiscard]] int XmlRpcReadValues(XmlRpcDocument* document, const unsigned char* bytes, int count,
                                   XmlEncoding target);
void XmlRpcClearDocument(XmlRpcDocument* document);
void XmlRpcFreeDocument(XmlRpcDocument* document);
// Frees the value with its name, its text and its children.
void XmlRpcFreeValue(XmlRpcValue* value);
