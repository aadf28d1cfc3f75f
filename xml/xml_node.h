// One element, attribute or comment of an XML document tree, and the path lookup over
// the tree. The caller owns a root node (an unnamed node whose child is the document
// element); the root's destructor frees everything below it.
#pragma once

#include <cstdint>

class XmlArena;

class CXmlNode {
 public:
  CXmlNode() = default;
  ~CXmlNode();
  CXmlNode(const CXmlNode&) = delete;
  CXmlNode& operator=(const CXmlNode&) = delete;

  // All fields zero; releases nothing.
  void Reset();
  // Releases the name, the value, every attribute and every child.
  void Clear();
  void RemoveChildren();
  // Clears and releases a node made by AddChild, AddAttribute or AddComment (for one
  // that was detached from its tree); nodes of a loaded tree stay with that tree.
  static void Free(CXmlNode* node);

  const char* GetName() const { return name_ ? name_ : ""; }
  const char* GetValue() const { return value_ ? value_ : ""; }
  int GetValueLength() const { return valueLength_; }
  bool IsComment() const { return kind_ == kComment; }
  CXmlNode* GetFirstAttribute() const { return firstAttribute_; }
  // Child elements and comments, in document order.
  CXmlNode* GetFirstChild() const { return lastChild_ ? lastChild_->next_ : nullptr; }
  // The next sibling or the next attribute.
  CXmlNode* GetNext() const {
    return kind_ != kAttribute && parent_ && parent_->lastChild_ == this ? nullptr : next_;
  }
  CXmlNode* GetParent() const { return parent_; }
  // Child elements (comments are not counted).
  int GetChildCount() const;

  CXmlNode* FindAttribute(const char* name) const;
  // The attribute's value, or the empty text when the attribute or its value is missing.
  const char* GetAttributeValue(const char* name) const;
  // The child element at position n from 0, or a shared empty node.
  CXmlNode& GetChild(int n);

  // Null when memory runs out.
  CXmlNode* AddChild(const char* name);
  // Null as well for a text no comment can hold ("--" inside, or "-" at its end): the
  // writer would produce a document that does not read back.
  CXmlNode* AddComment(const char* text);
  CXmlNode* AddAttribute(const char* name, const char* value = nullptr);
  // The node keeps a copy; an empty text or null leaves it without a value. Returns the
  // new length.
  int SetText(const char* text);
  int SetText(const char* text, int length);
  // At most 1023 formatted characters; a longer result is cut.
  int SetTextF(const char* format, ...) __attribute__((format(printf, 2, 3)));
  int SetTextNumber(long number);
  // Finds or appends the attribute and sets its text; null when memory runs out.
  CXmlNode* SetAttribute(const char* name, const char* value);
  // Moves a node (detached first when it has a parent) to the end of the children;
  // false for a null node or one that holds this node.
  bool AppendChild(CXmlNode* node);
  void Detach();
  // Whether the node has that name; with null, whether it has a name, a value or a child.
  bool IsNamed(const char* name) const;

  // Path lookup: segments split at "/" and "\", each at most 63 characters, of the forms
  // name, name[attr=value], name[attr="value"], name[attr='value'], name#id,
  // name@attr and @attr. A miss returns a shared empty node that carries nothing from
  // one miss to the next: a change made to it touches no document.
  CXmlNode& Find(const char* path);
  CXmlNode& FindF(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Lookup that creates the missing elements (plain names only) and the final
  // attribute after "@"; a shared empty node when it cannot.
  CXmlNode& FindOrCreate(const char* path);
  // One path segment from this node, or null.
  CXmlNode* FindStep(const char* segment);

 private:
  friend class CXmlDomBuilder;
  enum Kind : uint8_t { kElement = 0, kComment = 1, kAttribute = 2 };

  CXmlNode* NewChildRecord();
  char* NewText(const char* text, int length);
  void ReleaseValue();
  void LinkChild(CXmlNode* child);
  void LinkAttribute(CXmlNode* attribute);
  CXmlNode* FirstChildWith(const char* name, const char* attribute, const char* value);

  char* name_ = nullptr;
  char* value_ = nullptr;
  CXmlNode* firstAttribute_ = nullptr;
  // The children form a ring: the last child's next_ is the first child, so one pointer
  // reaches both ends and a node stays at 64 bytes. Attribute lists end with null.
  CXmlNode* lastChild_ = nullptr;
  CXmlNode* next_ = nullptr;
  CXmlNode* parent_ = nullptr;
  XmlArena* arena_ = nullptr;  // where this node's children (and, in a loaded tree, its texts) live
  int valueLength_ = 0;
  Kind kind_ = kElement;
  bool inArena_ = false;    // this record and its texts belong to arena_
  bool ownsArena_ = false;  // this node releases arena_ when cleared
};

// A cursor over a node's attributes or over its child elements.
class CXmlNodeIterator {
 public:
  enum Over { kAttributes, kChildren };
  CXmlNodeIterator(const CXmlNode& node, Over over)
      : over_(over), current_(over == kAttributes ? node.GetFirstAttribute() : node.GetFirstChild()) {
    SkipComments();
  }
  bool IsValid() const { return current_ != nullptr; }
  void Next() {
    if (current_) current_ = current_->GetNext();
    SkipComments();
  }
  CXmlNode* Current() const { return current_; }
  const char* Name() const { return current_ ? current_->GetName() : ""; }
  const char* Value() const { return current_ ? current_->GetValue() : ""; }

 private:
  void SkipComments() {
    while (over_ == kChildren && current_ && current_->IsComment()) current_ = current_->GetNext();
  }
  Over over_;
  CXmlNode* current_;
};
