#include <cstdlib>
#include <cstring>

#include "xml/xml_declaration.h"
#include "xml/xml_rpc.h"
#include "xml/xml_rpc_names.h"
#include "xml/xml_rpc_reader.h"
#include "xml/xml_rpc_scalars.h"

namespace {

class ValuesReader : public XmlRpcReader {
 public:
  ValuesReader(XmlRpcDocument* document, XmlEncoding target) : document_(document), target_(target) {
    converter_ = SelectConverter(source_, target_);
  }

 protected:
  int OnStart(int open, int code) override {
    if (!XmlRpcChildAllowed(open, code)) return kXmlNotWellFormed;
    switch (code) {
      case kRpcMethodCall: document_->kind = kXmlRpcMethodCall; return 0;
      case kRpcMethodResponse: document_->kind = kXmlRpcMethodResponse; return 0;
      case kRpcFault: document_->kind = kXmlRpcFaultResponse; return 0;
      case kRpcStruct:
      case kRpcArray:
        if (!document_->current) return kXmlInternalError;
        document_->current->type = code == kRpcStruct ? kXmlRpcStruct : kXmlRpcArray;
        return 0;
      case kRpcMember: return NewValue();
      case kRpcValue: return open == kRpcMember ? 0 : NewValue();
      default: return 0;
    }
  }

  int OnText(int code, const char* text, int length) override {
    if (!XmlRpcChildAllowed(code, kRpcText)) return kXmlNotWellFormed;
    char* content;
    int size;
    if (code == kRpcBase64) {
      size = XmlRpcBase64Decode(text, length, nullptr);
      content = static_cast<char*>(std::calloc(static_cast<size_t>(size > 0 ? size : 0) + 1, 1));
      if (!content) return kXmlInternalError;
      if (size > 0) (void)XmlRpcBase64Decode(text, length, reinterpret_cast<unsigned char*>(content));
      else size = 0;  // a failed decoding leaves the buffer zeroed
    } else {
      auto* source = reinterpret_cast<const unsigned char*>(text);
      int outLength = ConvertedLength(source_, target_, source, length);
      if (outLength <= 0) return 0;  // invalid UTF-8: nothing is stored
      content = static_cast<char*>(std::malloc(static_cast<size_t>(outLength) + 1));
      if (!content) return kXmlInternalError;
      converter_(content, outLength, source, length);
      content[outLength] = '\0';
      size = static_cast<int>(std::strlen(content));
    }
    if (code == kRpcMethodName) {
      std::free(document_->methodName);
      document_->methodName = content;
      return 0;
    }
    XmlRpcValue* value = document_->current;
    if (!value) {
      std::free(content);
      return kXmlInternalError;
    }
    if (code == kRpcName) {
      std::free(value->name);
      value->name = content;
      return 0;
    }
    return Store(value, code, content, size);
  }

  int OnEnd(int code, int open) override {
    if (code == kRpcMember || (code == kRpcValue && open != kRpcMember)) {
      if (!document_->current) return kXmlInternalError;
      document_->current = document_->current->parent;
    }
    return 0;
  }

  void OnInstruction(const char* text, int length) override {
    char name[64];
    if (!XmlDeclarationEncoding(text, length, name)) return;
    source_ = EncodingFromName(name);
    converter_ = SelectConverter(source_, target_);
  }

 private:
  int NewValue() {
    auto* value = static_cast<XmlRpcValue*>(std::calloc(1, sizeof(XmlRpcValue)));
    if (!value) return kXmlInternalError;
    XmlRpcValue* holder = document_->current;
    if (!holder) {
      if (document_->last) document_->last->next = value;
      else document_->first = value;
      document_->last = value;
    } else {
      if (holder->type != kXmlRpcStruct && holder->type != kXmlRpcArray) {
        std::free(value);
        return kXmlInternalError;
      }
      if (holder->lastChild) holder->lastChild->next = value;
      else holder->u.firstChild = value;
      holder->lastChild = value;
      value->parent = holder;
    }
    document_->current = value;
    return 0;
  }

  // Takes `content` (owned) as the value's content, typed by the element that held it.
  static int Store(XmlRpcValue* value, int code, char* content, int size) {
    if (value->type == kXmlRpcString || value->type == kXmlRpcBase64) std::free(value->u.text);
    if (value->type != kXmlRpcStruct && value->type != kXmlRpcArray) std::memset(&value->u, 0, sizeof value->u);
    // An empty content, a failed decoding among them, leaves the value empty. Decoded
    // bytes are judged by their count, as binary data may well start with a zero byte.
    if (code == kRpcBase64 ? size <= 0 : content[0] == '\0') {
      value->type = kXmlRpcNil;
      value->size = 0;
      std::free(content);
      return 0;
    }
    bool ok = true;
    switch (code) {
      case kRpcBase64:
      case kRpcValue:
      case kRpcString:
        value->type = code == kRpcBase64 ? kXmlRpcBase64 : kXmlRpcString;
        value->u.text = content;
        value->size = static_cast<uint32_t>(size);
        return 0;
      case kRpcInt:
        value->type = kXmlRpcInt;
        value->size = 4;
        ok = XmlRpcParseInt(content, &value->u.integer);
        break;
      case kRpcBoolean:
        value->type = kXmlRpcBoolean;
        value->size = 4;
        ok = XmlRpcParseBoolean(content, &value->u.integer);
        break;
      case kRpcDouble:
        value->type = kXmlRpcDouble;
        value->size = 8;
        ok = XmlRpcParseDouble(content, &value->u.number);
        break;
      case kRpcDateTime:
        value->type = kXmlRpcDateTime;
        value->size = sizeof(XmlRpcDateTime);
        ok = XmlRpcParseDateTime(content, &value->u.dateTime);
        break;
      default:
        ok = false;
        break;
    }
    std::free(content);
    if (!ok) {
      value->type = kXmlRpcNil;
      value->size = 0;
      std::memset(&value->u, 0, sizeof value->u);
      return kXmlNotWellFormed;
    }
    return 0;
  }

  XmlRpcDocument* document_;
  XmlEncoding source_ = kXmlEncodingUtf8;
  XmlEncoding target_;
  XmlConverter converter_;
};

}  // namespace

int XmlRpcReadValues(XmlRpcDocument* document, const unsigned char* bytes, int count, XmlEncoding target) {
  if (!document) return kXmlInternalError;
  ValuesReader reader(document, target);
  return reader.Read(bytes, count);
}

void XmlRpcClearDocument(XmlRpcDocument* document) {
  if (document) std::memset(document, 0, sizeof *document);
}

void XmlRpcFreeValue(XmlRpcValue* value) {
  if (!value) return;
  if (value->type == kXmlRpcStruct || value->type == kXmlRpcArray) {
    for (XmlRpcValue* c = value->u.firstChild; c;) {
      XmlRpcValue* next = c->next;
      XmlRpcFreeValue(c);
      c = next;
    }
  } else if (value->type == kXmlRpcString || value->type == kXmlRpcBase64) {
    std::free(value->u.text);
  }
  std::free(value->name);
  std::free(value);
}

void XmlRpcFreeDocument(XmlRpcDocument* document) {
  if (!document) return;
  for (XmlRpcValue* v = document->first; v;) {
    XmlRpcValue* next = v->next;
    XmlRpcFreeValue(v);
    v = next;
  }
  std::free(document->methodName);
  XmlRpcClearDocument(document);
}
