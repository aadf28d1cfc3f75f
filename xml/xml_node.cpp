#include "xml/xml_node.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "xml/xml_arena.h"

// A loaded tree costs about one node per element and per attribute; keep it small.
static_assert(sizeof(CXmlNode) == 64);

CXmlNode::~CXmlNode() { Clear(); }

void CXmlNode::Reset() {
  name_ = value_ = nullptr;
  firstAttribute_ = lastChild_ = next_ = parent_ = nullptr;
  arena_ = nullptr;
  valueLength_ = 0;
  kind_ = kElement;
  inArena_ = ownsArena_ = false;
}

void CXmlNode::Free(CXmlNode* node) {
  if (!node) return;
  node->Clear();
  if (!node->inArena_) delete node;
}

void CXmlNode::Clear() {
  // Nodes that all live in the arena need no walk: the arena goes as a whole.
  if (arena_ && !arena_->HasForeignNodes()) {
    firstAttribute_ = nullptr;
    lastChild_ = nullptr;
  }
  for (CXmlNode* a = firstAttribute_; a;) {
    CXmlNode* next = a->next_;
    Free(a);
    a = next;
  }
  firstAttribute_ = nullptr;
  RemoveChildren();
  if (!inArena_) {
    std::free(name_);
    std::free(value_);
  }
  name_ = value_ = nullptr;
  valueLength_ = 0;
  if (ownsArena_) {
    delete arena_;
    arena_ = nullptr;
    ownsArena_ = false;
  }
}

void CXmlNode::RemoveChildren() {
  if (!lastChild_) return;
  if (arena_ && !arena_->HasForeignNodes()) {
    lastChild_ = nullptr;
    return;
  }
  CXmlNode* c = lastChild_->next_;
  lastChild_->next_ = nullptr;  // open the ring
  lastChild_ = nullptr;
  while (c) {
    CXmlNode* next = c->next_;
    Free(c);
    c = next;
  }
}

int CXmlNode::GetChildCount() const {
  int n = 0;
  for (const CXmlNode* c = GetFirstChild(); c; c = c->GetNext())
    if (!c->IsComment()) ++n;
  return n;
}

CXmlNode* CXmlNode::FindAttribute(const char* name) const {
  if (!name) return nullptr;
  for (CXmlNode* a = firstAttribute_; a; a = a->next_)
    if (a->name_ && std::strcmp(a->name_, name) == 0) return a;
  return nullptr;
}

const char* CXmlNode::GetAttributeValue(const char* name) const {
  const CXmlNode* a = FindAttribute(name);
  return a ? a->GetValue() : "";
}

CXmlNode* CXmlNode::NewChildRecord() {
  CXmlNode* node;
  if (arena_) {
    void* memory = arena_->Allocate(sizeof(CXmlNode), alignof(CXmlNode));
    if (!memory) return nullptr;
    node = new (memory) CXmlNode;
    node->arena_ = arena_;
    node->inArena_ = true;
  } else {
    node = new (std::nothrow) CXmlNode;
    if (!node) return nullptr;
  }
  node->parent_ = this;
  return node;
}

char* CXmlNode::NewText(const char* text, int length) {
  if (inArena_) return arena_->CopyText(text, static_cast<size_t>(length));
  auto* copy = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = '\0';
  return copy;
}

void CXmlNode::ReleaseValue() {
  if (!inArena_) std::free(value_);
  value_ = nullptr;
  valueLength_ = 0;
}

void CXmlNode::LinkChild(CXmlNode* child) {
  if (child->kind_ == kAttribute) child->kind_ = kElement;
  child->parent_ = this;
  if (lastChild_) {
    child->next_ = lastChild_->next_;
    lastChild_->next_ = child;
  } else {
    child->next_ = child;
  }
  lastChild_ = child;
}

void CXmlNode::LinkAttribute(CXmlNode* attribute) {
  attribute->kind_ = kAttribute;
  attribute->parent_ = this;
  attribute->next_ = nullptr;
  CXmlNode** link = &firstAttribute_;
  while (*link) link = &(*link)->next_;
  *link = attribute;
}

CXmlNode* CXmlNode::AddChild(const char* name) {
  CXmlNode* child = NewChildRecord();
  if (!child) return nullptr;
  if (name) {
    child->name_ = child->NewText(name, static_cast<int>(std::strlen(name)));
    if (!child->name_) {
      Free(child);
      return nullptr;
    }
  }
  LinkChild(child);
  return child;
}

CXmlNode* CXmlNode::AddComment(const char* text) {
  if (text && *text && (std::strstr(text, "--") || text[std::strlen(text) - 1] == '-')) return nullptr;
  CXmlNode* child = NewChildRecord();
  if (!child) return nullptr;
  child->kind_ = kComment;
  if (text && *text && child->SetText(text) == 0) {
    Free(child);
    return nullptr;
  }
  LinkChild(child);
  return child;
}

CXmlNode* CXmlNode::AddAttribute(const char* name, const char* value) {
  CXmlNode* attribute = NewChildRecord();
  if (!attribute) return nullptr;
  if (name) {
    attribute->name_ = attribute->NewText(name, static_cast<int>(std::strlen(name)));
    if (!attribute->name_) {
      Free(attribute);
      return nullptr;
    }
  }
  if (value) attribute->SetText(value);
  LinkAttribute(attribute);
  return attribute;
}

int CXmlNode::SetText(const char* text) { return SetText(text, text ? static_cast<int>(std::strlen(text)) : 0); }

int CXmlNode::SetText(const char* text, int length) {
  ReleaseValue();
  if (!text || length <= 0) return 0;
  value_ = NewText(text, length);
  if (!value_) return 0;
  valueLength_ = length;
  return length;
}

int CXmlNode::SetTextF(const char* format, ...) {
  char buffer[1024] = {};
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return SetText(buffer);
}

int CXmlNode::SetTextNumber(long number) { return SetTextF("%ld", number); }

CXmlNode* CXmlNode::SetAttribute(const char* name, const char* value) {
  CXmlNode* attribute = FindAttribute(name);
  if (!attribute) attribute = AddAttribute(name, nullptr);
  if (attribute) attribute->SetText(value);
  return attribute;
}

bool CXmlNode::AppendChild(CXmlNode* node) {
  if (!node) return false;
  for (const CXmlNode* up = this; up; up = up->parent_)
    if (up == node) return false;
  node->Detach();
  if (arena_ && node->arena_ != arena_) arena_->NoteForeignNode();
  LinkChild(node);
  return true;
}

void CXmlNode::Detach() {
  CXmlNode* parent = parent_;
  if (!parent) return;
  if (kind_ == kAttribute) {
    for (CXmlNode** at = &parent->firstAttribute_; *at; at = &(*at)->next_) {
      if (*at != this) continue;
      *at = next_;
      break;
    }
  } else if (parent->lastChild_) {
    CXmlNode* previous = parent->lastChild_;
    while (previous->next_ != this && previous->next_ != parent->lastChild_) previous = previous->next_;
    if (previous->next_ == this) {
      if (previous == this) {
        parent->lastChild_ = nullptr;  // the only child
      } else {
        previous->next_ = next_;
        if (parent->lastChild_ == this) parent->lastChild_ = previous;
      }
    }
  }
  next_ = nullptr;
  parent_ = nullptr;
}

bool CXmlNode::IsNamed(const char* name) const {
  if (!name) return name_ || value_ || lastChild_;
  return name_ && std::strcmp(name_, name) == 0;
}
