#include "xml/xml_rpc_reader.h"

#include "xml/code_page.h"
#include "xml/xml_char_class.h"
#include "xml/xml_error.h"
#include "xml/xml_rpc_names.h"
#include "xml/xml_tokenizer.h"

XmlRpcReader::~XmlRpcReader() { text_.Free(); }

int XmlRpcReader::Read(const unsigned char* bytes, int count) {
  if ((!bytes && count > 0) || count < 0) return kXmlInternalError;
  XmlTokenizer* tokenizer = XmlTokenizerCreate(&XmlRpcReader::OnChar, &XmlRpcReader::OnEvent, this);
  if (!tokenizer) return kXmlInternalError;
  SkipUtf8Bom(&bytes, &count);
  int rc = count > 0 ? XmlTokenizerFeed(tokenizer, bytes, count) : 0;
  int finished = XmlTokenizerFinish(tokenizer);
  if (rc == 0) rc = finished;
  if (rc == 0 && depth_ > 0) rc = kXmlUnclosedTag;
  if (rc == 0 && !sawMessage_) rc = kXmlNotWellFormed;
  return rc;
}

int XmlRpcReader::OnChar(void* user, int byte, int byteClass) {
  auto* r = static_cast<XmlRpcReader*>(user);
  if ((byteClass & kXmlClassSpace) && r->text_.length == 0) return 0;
  if (r->depth_ == 0) return kXmlNotWellFormed;
  return r->text_.Push(byte) == 0 ? 0 : kXmlInternalError;
}

int XmlRpcReader::OnEvent(void* user, int type, const char* text, int length) {
  auto* r = static_cast<XmlRpcReader*>(user);
  switch (type) {
    case kXmlEventStartTag: return r->Start(text, length);
    case kXmlEventEndTag: return r->End(text, length);
    case kXmlEventProcessingInstruction: r->OnInstruction(text, length); return 0;
    case kXmlEventComment:
    case kXmlEventCommentPiece: return 0;
    default: return kXmlNotWellFormed;  // XML-RPC elements carry no attributes
  }
}

int XmlRpcReader::Start(const char* name, int length) {
  int code = XmlRpcElementCode(name, length);
  if (code < 0) return kXmlNotWellFormed;
  if (text_.length > 0) return kXmlNotWellFormed;
  int open = stack_[depth_];
  // One message per document, one type element per value and one value per member: a
  // member's second value would land on the record its first value typed.
  if (depth_ == 0 && sawMessage_) return kXmlNotWellFormed;
  if (open == kRpcValue && children_[depth_] != 0) return kXmlNotWellFormed;
  if (open == kRpcMember && code == kRpcValue && (children_[depth_] & (1u << kRpcValue))) return kXmlNotWellFormed;
  int rc = OnStart(open, code);
  if (rc) return rc;
  if (depth_ >= kMaxDepth) return kXmlInternalError;
  children_[depth_] |= 1u << code;
  sawMessage_ = true;
  ++depth_;
  stack_[depth_] = code;
  children_[depth_] = 0;
  text_.Clear();
  return 0;
}

int XmlRpcReader::End(const char* name, int length) {
  if (depth_ == 0) return kXmlNotWellFormed;
  int code = stack_[depth_];
  bool hadChild = children_[depth_] != 0;
  --depth_;
  if (length > 0 && XmlRpcElementCode(name, length) != code) return kXmlNotWellFormed;
  if (text_.length > 0) {
    // Text after a child element would stand beside its value.
    if (hadChild) return kXmlNotWellFormed;
    text_.TrimRight();
    int rc = OnText(code, text_.Text(), text_.length);
    text_.Clear();
    if (rc) return rc;
  }
  return OnEnd(code, stack_[depth_]);
}
