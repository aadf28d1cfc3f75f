#include "xml/xml_rpc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/xml/iconv_oracle.h"
#include "tests/xml/xml_test_util.h"

namespace {

std::string Hex(const char* data, size_t size) {
  std::string out;
  char b[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(data[i]));
    out += b;
  }
  return out;
}

// The same line form as the fixtures' generator writes.
void DumpValue(const XmlRpcValue* v, int depth, bool member, std::string* out) {
  std::string line(static_cast<size_t>(depth) * 2, ' ');
  if (member) line += std::string(v->name ? v->name : "") + "=";
  char buffer[64];
  switch (v->type) {
    case kXmlRpcBoolean: line += "boolean:" + std::to_string(v->u.integer); break;
    case kXmlRpcInt: line += "int:" + std::to_string(v->u.integer); break;
    case kXmlRpcDouble:
      std::snprintf(buffer, sizeof buffer, "double:%.17g", v->u.number);
      line += buffer;
      break;
    case kXmlRpcString: line += "string:" + Hex(v->u.text, v->size); break;
    case kXmlRpcBase64: line += "base64:" + Hex(v->u.text, v->size); break;
    case kXmlRpcDateTime: {
      const XmlRpcDateTime& t = v->u.dateTime;
      std::snprintf(buffer, sizeof buffer, "datetime:%04u%02u%02uT%02u:%02u:%02u", t.year, t.month, t.day, t.hour,
                    t.minute, t.second);
      line += buffer;
      break;
    }
    case kXmlRpcStruct: line += "struct"; break;
    case kXmlRpcArray: line += "array"; break;
    default: line += "nil"; break;
  }
  *out += line + "\n";
  if (v->type == kXmlRpcStruct || v->type == kXmlRpcArray)
    for (const XmlRpcValue* c = v->u.firstChild; c; c = c->next) DumpValue(c, depth + 1, v->type == kXmlRpcStruct, out);
}

std::string DumpDocument(const XmlRpcDocument& d) {
  std::string out = d.kind == kXmlRpcMethodCall       ? "call " + std::string(d.methodName ? d.methodName : "") + "\n"
                    : d.kind == kXmlRpcFaultResponse ? "fault\n"
                                                     : "response\n";
  for (const XmlRpcValue* v = d.first; v; v = v->next) DumpValue(v, 0, false, &out);
  return out;
}

// The tree reader's shape in the same form: types and names, the raw texts left out.
void DumpNode(const XmlRpcNode* n, int depth, bool member, std::string* out) {
  static const char* kTypes[] = {"int", "boolean", "string", "double", "datetime", "base64", "nil", "struct", "array"};
  std::string line(static_cast<size_t>(depth) * 2, ' ');
  if (member) line += std::string(n->name ? n->name : "") + "=";
  *out += line + kTypes[n->type - kXmlRpcNodeInt] + "\n";
  for (const XmlRpcNode* c = n->firstChild; c; c = c->next) DumpNode(c, depth + 1, n->type == kXmlRpcNodeStruct, out);
}

std::string Shape(const std::string& dump) {
  std::string out;
  size_t at = 0;
  while (at < dump.size()) {
    size_t end = dump.find('\n', at);
    std::string line = dump.substr(at, end - at);
    at = end + 1;
    if (line.rfind("call", 0) == 0 || line == "response" || line == "fault") continue;
    size_t colon = line.find(':');
    if (colon != std::string::npos) line.resize(colon);
    out += line + "\n";
  }
  return out;
}

int ReadValues(const std::string& text, XmlRpcDocument* d, XmlEncoding target = kXmlEncodingUtf8) {
  XmlRpcClearDocument(d);
  return XmlRpcReadValues(d, reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()), target);
}

int ReadTree(const std::string& text, XmlRpcNode* root) {
  *root = XmlRpcNode{};
  return XmlRpcReadTree(root, reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

TEST(XmlRpc, FixturesAgreeWithPythonsReader) {
  const char* kFixtures[] = {"call_scalars", "call_nested",  "call_markup", "call_nil",      "response_int",
                             "response_struct", "fault", "call_empty", "example_request", "example_response",
                             "example_fault", "example_values"};
  for (const char* name : kFixtures) {
    SCOPED_TRACE(name);
    std::string xml = ReadTestData(std::string("xmlrpc/") + name + ".xml");
    std::string expected = ReadTestData(std::string("xmlrpc/") + name + ".expected");
    XmlRpcDocument d;
    EXPECT_EQ(ReadValues(xml, &d), 0);
    EXPECT_EQ(DumpDocument(d), expected);
    XmlRpcFreeDocument(&d);

    XmlRpcNode root;
    EXPECT_EQ(ReadTree(xml, &root), 0);
    std::string shape;
    for (const XmlRpcNode* n = root.firstChild; n; n = n->next) DumpNode(n, 0, false, &shape);
    EXPECT_EQ(shape, Shape(expected));
    int kind = expected.rfind("call", 0) == 0 ? kXmlRpcNodeMethodCall
               : expected.rfind("fault", 0) == 0 ? kXmlRpcNodeFault
                                                 : kXmlRpcNodeMethodResponse;
    EXPECT_EQ(root.type, kind);
    XmlRpcFreeTree(&root);
  }
}

TEST(XmlRpc, TreeKeepsTheRawTexts) {
  XmlRpcNode root;
  ASSERT_EQ(ReadTree("<methodResponse><params><param><value><int>42</int></value></param></params></methodResponse>",
                     &root), 0);
  EXPECT_EQ(root.type, kXmlRpcNodeMethodResponse);
  ASSERT_NE(root.firstChild, nullptr);
  EXPECT_EQ(root.firstChild->type, kXmlRpcNodeInt);
  EXPECT_STREQ(root.firstChild->value, "42");
  EXPECT_EQ(root.firstChild->valueLength, 2);
  EXPECT_EQ(root.firstChild->parent, nullptr);
  XmlRpcFreeTree(&root);

  ASSERT_EQ(ReadTree("<methodCall><methodName>m</methodName><params><param><value>  abc \n</value></param>"
                     "<param><value><i4>12x</i4></value></param>"
                     "<param><value><struct><member><name>a</name><value><int>1</int></value></member>"
                     "<member><name>b</name><value><string>x</string></value></member></struct></value></param>"
                     "</params></methodCall>",
                     &root), 0);
  EXPECT_STREQ(root.name, "m");
  XmlRpcNode* v = root.firstChild;
  EXPECT_EQ(v->type, kXmlRpcNodeString);
  EXPECT_STREQ(v->value, "abc");
  EXPECT_STREQ(v->next->value, "12x");  // the tree reader does not judge the text
  XmlRpcNode* s = v->next->next;
  EXPECT_EQ(s->type, kXmlRpcNodeStruct);
  EXPECT_STREQ(s->firstChild->name, "a");
  EXPECT_STREQ(s->firstChild->value, "1");
  EXPECT_EQ(s->firstChild->parent, s);
  EXPECT_STREQ(s->lastChild->name, "b");
  XmlRpcFreeTree(&root);
}

TEST(XmlRpc, TypedValues) {
  XmlRpcDocument d;
  ASSERT_EQ(ReadValues("<methodResponse><params>"
                       "<param><value><boolean>true</boolean></value></param>"
                       "<param><value><double>-2.5</double></value></param>"
                       "<param><value><double>+.5</double></value></param>"
                       "<param><value><double>7.</double></value></param>"
                       "<param><value><dateTime.iso8601>1998071xT14:08:55</dateTime.iso8601></value></param>"
                       "<param><value><int>+17</int></value></param>"
                       "<param><value><string> </string></value></param>"
                       "<param><value><base64>!!!!</base64></value></param>"
                       "<param><value><base64>AAE=</base64></value></param>"
                       "</params></methodResponse>",
                       &d), 0);
  XmlRpcValue* v = d.first;
  EXPECT_EQ(v->type, kXmlRpcBoolean);
  EXPECT_EQ(v->u.integer, 1);
  v = v->next;
  EXPECT_EQ(v->u.number, -2.5);
  v = v->next;
  EXPECT_EQ(v->u.number, 0.5);
  v = v->next;
  EXPECT_EQ(v->u.number, 7.0);
  v = v->next;
  EXPECT_EQ(v->type, kXmlRpcDateTime);
  EXPECT_EQ(v->u.dateTime.year, 1998);
  EXPECT_EQ(v->u.dateTime.day, 0);  // a field holding a non-digit reads as 0
  EXPECT_EQ(v->u.dateTime.second, 55);
  v = v->next;
  EXPECT_EQ(v->u.integer, 17);
  v = v->next;
  EXPECT_EQ(v->type, kXmlRpcNil);  // nothing left after trimming
  v = v->next;
  EXPECT_EQ(v->type, kXmlRpcNil);  // no Base64 symbols: nothing decoded
  v = v->next;
  EXPECT_EQ(v->type, kXmlRpcBase64);
  EXPECT_EQ(v->size, 2u);
  EXPECT_EQ(Hex(v->u.text, v->size), "0001");  // a leading zero byte is data
  XmlRpcFreeDocument(&d);
}

TEST(XmlRpc, DocumentInWindows1251ReadIntoUtf8) {
  const std::string word = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  std::string doc = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><methodCall><methodName>" +
                    *Iconv("UTF-8", "CP1251", word) + "</methodName><params><param><value><struct><member><name>" +
                    *Iconv("UTF-8", "CP1251", word) + "</name><value>" + *Iconv("UTF-8", "CP1251", word) +
                    "</value></member></struct></value></param></params></methodCall>";
  XmlRpcDocument d;
  ASSERT_EQ(ReadValues(doc, &d, kXmlEncodingUtf8), 0);
  EXPECT_EQ(std::string(d.methodName), word);
  EXPECT_EQ(std::string(d.first->u.firstChild->name), word);
  EXPECT_EQ(std::string(d.first->u.firstChild->u.text), word);
  EXPECT_EQ(d.first->u.firstChild->size, word.size());
  XmlRpcFreeDocument(&d);
  // And the default target, windows-1251, from a UTF-8 document.
  ASSERT_EQ(ReadValues("<methodCall><methodName>" + word + "</methodName></methodCall>", &d, kXmlEncodingCp1251), 0);
  EXPECT_EQ(std::string(d.methodName), *Iconv("UTF-8", "CP1251", word));
  XmlRpcFreeDocument(&d);
}

std::string Params(const std::string& values) {
  return "<methodResponse><params><param>" + values + "</param></params></methodResponse>";
}

std::string DeepArray(int levels) {
  std::string open, close;
  for (int i = 0; i < levels; ++i) {
    open += "<value><array><data>";
    close = "</data></array></value>" + close;
  }
  return Params(open + close);
}

struct NegativeCase {
  std::string input;
  int values;  // XmlRpcReadValues
  int tree;    // XmlRpcReadTree
};

const NegativeCase kNegative[] = {
    {"<methodCall a=\"1\"/>", -2, -2},
    {Params("<value b='x'><int>1</int></value>"), -2, -2},
    {"<methodCall><foo/></methodCall>", -2, -2},
    {"<methodcall/>", -2, -2},
    {Params("<value><int>1</int><string>x</string></value>"), -2, -2},
    {Params("<value><int>1</int>x</value>"), -2, -2},
    {Params("<value>x<int>1</int></value>"), -2, -2},
    // A member holds one value: a second one would retype the record the first filled.
    {Params("<value><struct><member><name>a</name><value><string>xyz</string></value>"
            "<value><struct></struct></value></member></struct></value>"), -2, -2},
    {Params("<value><struct><member><name>a</name><value><struct><member><name>b</name><value>1</value>"
            "</member></struct></value><value><int>5</int></value><value><struct><member><name>c</name>"
            "<value>2</value></member></struct></value></member></struct></value>"), -2, -2},
    {Params("<value><i4>12x</i4></value>"), -2, 0},
    {Params("<value><int>2147483648</int></value>"), -2, 0},
    {Params("<value><int>-2147483649</int></value>"), -2, 0},
    {Params("<value><int>-</int></value>"), -2, 0},
    {Params("<value><boolean>yes</boolean></value>"), -2, 0},
    {Params("<value><boolean>1a</boolean></value>"), -2, 0},
    {Params("<value><double>1.2.3</double></value>"), -2, 0},
    {Params("<value><double>1e5</double></value>"), -2, 0},
    {Params("<value><dateTime.iso8601>19980717T14:08:5</dateTime.iso8601></value>"), -2, 0},
    {Params("<value><dateTime.iso8601>19980717 14:08:55</dateTime.iso8601></value>"), -2, 0},
    {"<methodResponse><params>text</params></methodResponse>", -2, -2},
    {"<methodCall><methodName>a<b/></methodName></methodCall>", -2, -2},
    {Params("<value><struct><member><name><int/></name></member></struct></value>"), -2, -4},
    {Params("<value><true/></value>"), -2, -2},
    {"<methodCall/><methodCall/>", -2, -2},
    {"<methodCall></methodResponse>", -2, -2},
    {"<methodCall/>x", -2, -2},
    {"x<methodCall/>", -2, -2},
    {"", -2, -2},
    {"<!-- nothing -->", -2, -2},
    {"<methodCall><params>", -3, -3},
    {"<methodCall", -3, -3},
    {"<methodCall>\x01</methodCall>", -1, -1},
    {"<params/>", -2, -2},
    {"<methodResponse><fault><value><int>1</int></value><value><int>2</int></value></fault></methodResponse>", 0, 0},
    {DeepArray(20), 0, 0},
    {DeepArray(21), -4, -4},
    {"\xEF\xBB\xBF<methodCall><methodName>m</methodName></methodCall>", 0, 0},
};

TEST(XmlRpc, NegativeTable) {
  for (const NegativeCase& c : kNegative) {
    SCOPED_TRACE(c.input);
    XmlRpcDocument d;
    EXPECT_EQ(ReadValues(c.input, &d), c.values);
    XmlRpcFreeDocument(&d);
    XmlRpcNode root;
    EXPECT_EQ(ReadTree(c.input, &root), c.tree);
    XmlRpcFreeTree(&root);
  }
}

TEST(XmlRpc, ReplacedTextsAreFreedAndLongStringsKeepTheirSize) {
  // Two names in one member: the second replaces the first (checked for leaks by the
  // sanitizer build).
  std::string doc = Params("<value><struct><member><name>a</name><name>b</name><value>" + std::string(70000, 's') +
                           "</value></member></struct></value>");
  XmlRpcDocument d;
  ASSERT_EQ(ReadValues(doc, &d), 0);
  EXPECT_STREQ(d.first->u.firstChild->name, "b");
  EXPECT_EQ(d.first->u.firstChild->size, 70000u);
  XmlRpcFreeDocument(&d);
  XmlRpcNode root;
  ASSERT_EQ(ReadTree(doc, &root), 0);
  EXPECT_STREQ(root.firstChild->firstChild->name, "b");
  EXPECT_EQ(root.firstChild->firstChild->valueLength, 70000);
  XmlRpcFreeTree(&root);
}

}  // namespace
