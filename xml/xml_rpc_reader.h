// The steps both XML-RPC readers share: element names checked against the 22 known
// ones, nesting and end tags matched, no attributes, no mixed content, text trimmed and
// handed over at its end tag.
#pragma once

#include "xml/xml_text_buffer.h"

class XmlRpcReader {
 public:
  XmlRpcReader() = default;
  virtual ~XmlRpcReader();
  XmlRpcReader(const XmlRpcReader&) = delete;
  XmlRpcReader& operator=(const XmlRpcReader&) = delete;

  // 0 or the first failure; a message cut off (-3) or without an element (-2) fails.
  [[nodiscard]] int Read(const unsigned char* bytes, int count);

 protected:
  static constexpr int kMaxDepth = 63;
  // A new element `code` inside the open element `open`.
  virtual int OnStart(int open, int code) = 0;
  // The trimmed text of the element `code` being closed.
  virtual int OnText(int code, const char* text, int length) = 0;
  // The element `code` was closed; `open` is the element open now.
  virtual int OnEnd(int code, int open) = 0;
  virtual void OnInstruction(const char*, int) {}
  int Depth() const { return depth_; }

 private:
  static int OnChar(void* user, int byte, int byteClass);
  static int OnEvent(void* user, int type, const char* text, int length);
  int Start(const char* name, int length);
  int End(const char* name, int length);

  int stack_[kMaxDepth + 1] = {};
  unsigned children_[kMaxDepth + 1] = {};  // the codes of the elements the one at that depth holds
  int depth_ = 0;
  bool sawMessage_ = false;
  XmlTextBuffer text_;
};
