// Element events with the nesting enforced, on top of the tokenizer: a stack of open
// element names, the element's text collected and handed over at its end tag.
#pragma once

#include "xml/xml_tag_stack.h"
#include "xml/xml_text_buffer.h"
#include "xml/xml_tokenizer.h"

class CXmlParser {
 public:
  CXmlParser();
  virtual ~CXmlParser();
  CXmlParser(const CXmlParser&) = delete;
  CXmlParser& operator=(const CXmlParser&) = delete;

  // 0, or -1 when the tokenizer cannot be created.
  [[nodiscard]] int Init();
  // The tokenizer's outcome, kept as the parse's result once it is not 0.
  [[nodiscard]] int Feed(const unsigned char* bytes, int count);
  // The parse's result: the first error, else -3 when the input ended inside markup
  // or with elements open, -2 when it held no element, else 0.
  [[nodiscard]] int Finish();
  const char* ErrorText() const;
  // Bytes the last Feed took, the failing one included.
  int FedCount() const { return fed_; }

 protected:
  virtual int OnProcessingInstruction(const char* text, int length);
  virtual int OnStartElement(const char* name, int length);
  virtual int OnText(const char* text, int length);
  virtual int OnEndElement(const char* name, int length);
  virtual int OnAttributeName(const char* name, int length);
  virtual int OnAttributeValue(const char* value, int length);
  virtual int OnComment(const char* text, int length);
  // The buffer holding the text OnText was given, for a handler that keeps it whole.
  XmlTextBuffer& TextBuffer() { return text_; }

 private:
  static int OnCharData(void* user, int byte, int byteClass);
  static int OnTextRun(void* user, const unsigned char* bytes, int count, int* taken);
  static int OnTokenEvent(void* user, int type, const char* text, int length);

  int firstError_ = 0;
  XmlTokenizer* tokenizer_ = nullptr;
  XmlTextBuffer text_;
  XmlTextBuffer comment_;  // the pieces of a long comment so far
  XmlTagStack tags_;
  bool sawElement_ = false;
  int fed_ = 0;
};
