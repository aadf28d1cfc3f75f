#include "xml/xml_parser.h"

#include <cstring>

#include "xml/xml_char_class.h"

CXmlParser::CXmlParser() { tags_.Reset(); }

CXmlParser::~CXmlParser() {
  if (tokenizer_) (void)XmlTokenizerFinish(tokenizer_);
  text_.Free();
  comment_.Free();
}

int CXmlParser::Init() {
  firstError_ = 0;
  sawElement_ = false;
  fed_ = 0;
  tags_.Reset();
  (void)text_.Init(0);
  comment_.Free();
  if (tokenizer_) (void)XmlTokenizerFinish(tokenizer_);
  tokenizer_ = XmlTokenizerCreate(&CXmlParser::OnCharData, &CXmlParser::OnTokenEvent, this);
  if (!tokenizer_) return -1;
  XmlTokenizerSetTextCallback(tokenizer_, &CXmlParser::OnTextRun);
  return 0;
}

int CXmlParser::Feed(const unsigned char* bytes, int count) {
  if (!tokenizer_) return firstError_ = kXmlInternalError;
  if (firstError_) return firstError_;
  firstError_ = XmlTokenizerFeed(tokenizer_, bytes, count);
  fed_ = tokenizer_->fed;
  return firstError_;
}

int CXmlParser::Finish() {
  text_.Free();
  comment_.Free();
  int rc = tokenizer_ ? XmlTokenizerFinish(tokenizer_) : kXmlInternalError;
  tokenizer_ = nullptr;
  if (firstError_) return firstError_;
  // A document cut off with elements open, or one without any element, is not a
  // document.
  if (rc == 0 && tags_.depth > 0) rc = kXmlUnclosedTag;
  if (rc == 0 && !sawElement_) rc = kXmlNotWellFormed;
  firstError_ = rc;
  return rc;
}

const char* CXmlParser::ErrorText() const { return XmlErrorText(firstError_); }

int CXmlParser::OnProcessingInstruction(const char*, int) { return 0; }
int CXmlParser::OnStartElement(const char*, int) { return 0; }
int CXmlParser::OnText(const char*, int) { return 0; }
int CXmlParser::OnEndElement(const char*, int) { return 0; }
int CXmlParser::OnAttributeName(const char*, int) { return 0; }
int CXmlParser::OnAttributeValue(const char*, int) { return 0; }
int CXmlParser::OnComment(const char*, int) { return 0; }

int CXmlParser::OnCharData(void* user, int byte, int byteClass) {
  auto* p = static_cast<CXmlParser*>(user);
  // Leading white space of a text is dropped.
  if ((byteClass & kXmlClassSpace) && p->text_.length == 0) return 0;
  if (p->tags_.depth == 0) return kXmlNotWellFormed;  // text outside the document element
  return p->text_.Push(byte) == 0 ? 0 : kXmlInternalError;
}

// A run of text, taken as OnCharData would take it byte by byte.
int CXmlParser::OnTextRun(void* user, const unsigned char* bytes, int count, int* taken) {
  auto* p = static_cast<CXmlParser*>(user);
  int i = 0;
  if (p->text_.length == 0)
    while (i < count && (XmlCharClass[bytes[i]] & kXmlClassSpace)) ++i;
  if (i < count) {
    if (p->tags_.depth == 0) {
      *taken = i + 1;
      return kXmlNotWellFormed;
    }
    if (p->text_.Append(reinterpret_cast<const char*>(bytes) + i, count - i) != 0) {
      *taken = i + 1;
      return kXmlInternalError;
    }
  }
  // Once a text has begun, the rest of it up to the next token is only appended: the
  // tokenizer may do that itself.
  if (p->text_.length > 0) XmlTokenizerSetTextSink(p->tokenizer_, &p->text_);
  *taken = count;
  return 0;
}

int CXmlParser::OnTokenEvent(void* user, int type, const char* text, int length) {
  auto* p = static_cast<CXmlParser*>(user);
  switch (type) {
    case kXmlEventStartTag: {
      if (p->text_.length > 0) return kXmlNotWellFormed;  // an element after text in its parent
      p->sawElement_ = true;
      int rc = p->OnStartElement(text, length);
      if (rc) return rc;
      rc = p->tags_.Push(text, length);
      p->text_.Clear();
      return rc;
    }
    case kXmlEventEndTag: {
      if (p->tags_.depth == 0) return kXmlNotWellFormed;
      const char* name = p->tags_.Pop();
      if (length > 0 && std::strcmp(name, text) != 0) return kXmlNotWellFormed;
      if (p->text_.length > 0) {
        p->text_.TrimRight();
        int rc = p->OnText(p->text_.Text(), p->text_.length);
        p->text_.Clear();
        if (rc) return rc;
      }
      return p->OnEndElement(name, 0);
    }
    case kXmlEventAttributeName: return p->OnAttributeName(text, length);
    case kXmlEventAttributeValue: return p->OnAttributeValue(text, length);
    case kXmlEventProcessingInstruction: return p->OnProcessingInstruction(text, length);
    case kXmlEventCommentPiece:
      return p->comment_.Append(text, length) == 0 ? 0 : kXmlInternalError;
    case kXmlEventComment: {
      if (p->comment_.length == 0) return p->OnComment(text, length);
      if (p->comment_.Append(text, length) != 0) return kXmlInternalError;
      int rc = p->OnComment(p->comment_.Text(), p->comment_.length);
      p->comment_.Clear();
      return rc;
    }
    default: return kXmlInternalError;
  }
}
