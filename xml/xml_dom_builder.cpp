#include "xml/xml_dom_builder.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "xml/xml_arena.h"
#include "xml/xml_declaration.h"

namespace {
constexpr int kAdoptLength = 64 * 1024;
}  // namespace

CXmlDomBuilder::CXmlDomBuilder(CXmlNode* root) : root_(root), current_(root) {
  converter_ = SelectConverter(documentEncoding_, targetEncoding_);
  if (root_ && !root_->arena_) {
    root_->arena_ = new (std::nothrow) XmlArena;
    root_->ownsArena_ = root_->arena_ != nullptr;
    // What the root held before lives elsewhere and must still be freed one by one.
    if (root_->arena_ && (root_->lastChild_ || root_->firstAttribute_)) root_->arena_->NoteForeignNode();
  }
}

void CXmlDomBuilder::SetDocumentEncoding(const char* name) {
  documentEncoding_ = EncodingFromName(name);
  converter_ = SelectConverter(documentEncoding_, targetEncoding_);
}

void CXmlDomBuilder::SetTargetEncoding(const char* name) {
  targetEncoding_ = EncodingFromName(name);
  converter_ = SelectConverter(documentEncoding_, targetEncoding_);
}

bool CXmlDomBuilder::HasElementChild(const CXmlNode* node) const {
  for (const CXmlNode* c = node->GetFirstChild(); c; c = c->GetNext())
    if (!c->IsComment()) return true;
  return false;
}

char* CXmlDomBuilder::InternName(const char* name, int length) {
  unsigned h = 2166136261u;
  for (int i = 0; i < length; ++i) h = (h ^ static_cast<unsigned char>(name[i])) * 16777619u;
  NameSlot& slot = names_[h & 255];
  if (slot.text && slot.length == length && std::memcmp(slot.text, name, static_cast<size_t>(length)) == 0)
    return const_cast<char*>(slot.text);
  char* copy = root_->arena_->CopyText(name, static_cast<size_t>(length));
  if (copy) slot = {copy, length};
  return copy;
}

int CXmlDomBuilder::OnStartElement(const char* name, int length) {
  if (!root_ || !root_->arena_ || !current_) return kXmlInternalError;
  // A document has one top-level element.
  if (current_ == root_ && HasElementChild(root_)) return kXmlNotWellFormed;
  CXmlNode* node = current_->NewChildRecord();
  if (!node) return kXmlInternalError;
  node->name_ = InternName(name, length);
  if (!node->name_) return kXmlInternalError;
  current_->LinkChild(node);
  current_ = node;
  return 0;
}

int CXmlDomBuilder::OnAttributeName(const char* name, int length) {
  if (!current_ || current_ == root_) return kXmlInternalError;
  // A second attribute of the same name would make a document no parser accepts.
  if (current_->FindAttribute(name)) return kXmlNotWellFormed;
  CXmlNode* attribute = current_->NewChildRecord();
  if (!attribute) return kXmlInternalError;
  attribute->name_ = InternName(name, length);
  if (!attribute->name_) return kXmlInternalError;
  current_->LinkAttribute(attribute);
  return 0;
}

int CXmlDomBuilder::OnAttributeValue(const char* value, int length) {
  if (!current_ || !current_->firstAttribute_) return kXmlInternalError;
  CXmlNode* attribute = current_->firstAttribute_;
  while (attribute->next_) attribute = attribute->next_;
  return StoreText(attribute, value, length);
}

int CXmlDomBuilder::OnText(const char* text, int length) {
  if (!current_) return kXmlInternalError;
  return StoreText(current_, text, length);
}

int CXmlDomBuilder::OnEndElement(const char*, int) {
  if (!current_ || current_ == root_ || !current_->parent_) return kXmlNotWellFormed;
  current_ = current_->parent_;
  return 0;
}

int CXmlDomBuilder::OnComment(const char* text, int length) {
  if (!current_ || !root_->arena_) return kXmlInternalError;
  CXmlNode* node = current_->NewChildRecord();
  if (!node) return kXmlInternalError;
  node->kind_ = CXmlNode::kComment;
  int rc = StoreText(node, text, length);
  if (rc) return rc;
  current_->LinkChild(node);
  return 0;
}

int CXmlDomBuilder::OnProcessingInstruction(const char* text, int length) {
  char name[64];
  if (XmlDeclarationEncoding(text, length, name)) SetDocumentEncoding(name);
  return 0;
}

// Converts the text into the target encoding and makes it the node's value; a text
// that does not convert (invalid UTF-8) leaves the node without a value.
int CXmlDomBuilder::StoreText(CXmlNode* node, const char* text, int length) {
  node->ReleaseValue();
  if (!converter_) return kXmlInternalError;
  auto* source = reinterpret_cast<const unsigned char*>(text);
  int outLength = ConvertedLength(documentEncoding_, targetEncoding_, source, length);
  if (outLength <= 0) return 0;
  // A long text that stays as it is keeps the parser's buffer instead of a copy.
  XmlTextBuffer& buffer = TextBuffer();
  if (converter_ == CopyText && outLength == length && length >= kAdoptLength && node->inArena_ &&
      text == buffer.data) {
    char* block = buffer.Release();
    if (char* exact = static_cast<char*>(std::realloc(block, static_cast<size_t>(length) + 1))) block = exact;
    if (!node->arena_->Adopt(block)) {
      std::free(block);
      return kXmlInternalError;
    }
    node->value_ = block;
    node->valueLength_ = length;
    return 0;
  }
  size_t size = static_cast<size_t>(outLength) + 1;
  char* out;
  if (node->inArena_) out = static_cast<char*>(node->arena_->Allocate(size, 1));
  else out = static_cast<char*>(std::malloc(size));
  if (!out) return kXmlInternalError;
  converter_(out, outLength, source, length);
  out[outLength] = '\0';
  // Only these can write fewer bytes than sized for; the others fill the destination.
  int n = converter_ == Cp1251ToUtf8 || outLength > length ? static_cast<int>(std::strlen(out)) : outLength;
  if (node->inArena_) node->arena_->ShrinkLast(out, size, static_cast<size_t>(n) + 1);
  if (n == 0) {
    if (!node->inArena_) std::free(out);
    return 0;
  }
  node->value_ = out;
  node->valueLength_ = n;
  return 0;
}
