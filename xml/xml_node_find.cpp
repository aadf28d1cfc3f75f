#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "xml/xml_char_class.h"
#include "xml/xml_node.h"

namespace {

constexpr size_t kMaxSegment = 63;

enum SharedNode { kFindNode, kFindOrCreateNode, kGetChildNode, kSharedNodes };

// The node a lookup returns when it misses, emptied on every miss so nothing set on
// it after one miss shows up after the next. One per thread, so lookups on different
// threads cannot touch each other's.
CXmlNode& MissNode(SharedNode which) {
  thread_local CXmlNode nodes[kSharedNodes];
  CXmlNode& node = nodes[which];
  node.Clear();
  return node;
}

// Copies one segment (cut to 63 characters) into `out`.
void CopySegment(char (&out)[kMaxSegment + 1], const char* begin, size_t length) {
  if (length > kMaxSegment) length = kMaxSegment;
  std::memcpy(out, begin, length);
  out[length] = '\0';
}

bool IsXmlName(const char* name) {
  auto* p = reinterpret_cast<const unsigned char*>(name);
  if (!(XmlCharClass[*p] & kXmlNameStart)) return false;
  for (++p; *p; ++p)
    if (!(XmlCharClass[*p] & kXmlNameChar)) return false;
  return true;
}

}  // namespace

CXmlNode* CXmlNode::FirstChildWith(const char* name, const char* attribute, const char* value) {
  for (CXmlNode* c = GetFirstChild(); c; c = c->GetNext()) {
    if (c->IsComment() || !c->name_ || std::strcmp(c->name_, name) != 0) continue;
    if (!attribute || std::strcmp(c->GetAttributeValue(attribute), value) == 0) return c;
  }
  return nullptr;
}

CXmlNode* CXmlNode::FindStep(const char* segment) {
  if (!segment) return nullptr;
  char copy[kMaxSegment + 1];
  CopySegment(copy, segment, std::strlen(segment));
  char* mark = std::strpbrk(copy, "[#@");
  if (!mark) return FirstChildWith(copy, nullptr, nullptr);
  char form = *mark;
  *mark = '\0';
  char* rest = mark + 1;
  if (form == '@') {
    if (copy[0] == '\0') return FindAttribute(rest);
    for (CXmlNode* c = GetFirstChild(); c; c = c->GetNext()) {
      if (c->IsComment() || !c->name_ || std::strcmp(c->name_, copy) != 0) continue;
      if (CXmlNode* a = c->FindAttribute(rest)) return a;
    }
    return nullptr;
  }
  if (form == '#') return FirstChildWith(copy, "id", rest);
  // name[attr=value], the value bare up to "]" or quoted up to its matching quote.
  char* equals = std::strchr(rest, '=');
  if (!equals) return nullptr;
  *equals = '\0';
  char* value = equals + 1;
  if (*value == '"' || *value == '\'') {
    char* close = std::strchr(value + 1, *value);
    if (!close) return nullptr;
    *close = '\0';
    ++value;
  } else {
    char* close = std::strchr(value, ']');
    if (!close) return nullptr;
    *close = '\0';
  }
  return FirstChildWith(copy, rest, value);
}

CXmlNode& CXmlNode::Find(const char* path) {
  CXmlNode* node = this;
  for (const char* p = path ? path : ""; *p;) {
    size_t length = std::strcspn(p, "/\\");
    if (length > 0) {
      char segment[kMaxSegment + 1];
      CopySegment(segment, p, length);
      node = node->FindStep(segment);
      if (!node) return MissNode(kFindNode);
    }
    p += length;
    if (*p) ++p;
  }
  return *node;
}

CXmlNode& CXmlNode::FindF(const char* format, ...) {
  char path[1024] = {};
  va_list args;
  va_start(args, format);
  std::vsnprintf(path, sizeof path, format, args);
  va_end(args);
  return Find(path);
}

CXmlNode& CXmlNode::FindOrCreate(const char* path) {
  CXmlNode* node = this;
  for (const char* p = path ? path : ""; *p;) {
    size_t length = std::strcspn(p, "/\\@");
    if (length > 0) {
      char segment[kMaxSegment + 1];
      CopySegment(segment, p, length);
      CXmlNode* next = node->FindStep(segment);
      // Only a plain name can be created; anything else would make a document no
      // parser reads back.
      if (!next && IsXmlName(segment)) next = node->AddChild(segment);
      if (!next) return MissNode(kFindOrCreateNode);
      node = next;
    }
    p += length;
    if (*p == '@') {
      char name[kMaxSegment + 1];
      CopySegment(name, p + 1, std::strlen(p + 1));
      if (!IsXmlName(name)) return MissNode(kFindOrCreateNode);
      CXmlNode* attribute = node->FindAttribute(name);
      if (!attribute) attribute = node->AddAttribute(name, nullptr);
      if (!attribute) return MissNode(kFindOrCreateNode);
      return *attribute;
    }
    if (*p) ++p;
  }
  return *node;
}

CXmlNode& CXmlNode::GetChild(int n) {
  if (n >= 0) {
    for (CXmlNode* c = GetFirstChild(); c; c = c->GetNext()) {
      if (c->IsComment()) continue;
      if (n-- == 0) return *c;
    }
  }
  return MissNode(kGetChildNode);
}
