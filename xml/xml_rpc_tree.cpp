#include <cstdlib>
#include <cstring>

#include "xml/xml_rpc.h"
#include "xml/xml_rpc_names.h"
#include "xml/xml_rpc_reader.h"

namespace {

enum TreeState : int {
  kDocument = 0,
  kClosed = 1,
  kInResponse = 2,
  kInFault = 3,
  kInCall = 4,
  kInMethodName = 5,
  kInParams = 6,
  kInParam = 7,
  kInValue = 8,
  kInScalar = 9,
  kInStruct = 10,
  kInArray = 11,
  kInMember = 12,
  kInName = 13,
  kInData = 14,
};

char* CopyText(const char* text, int length) {
  auto* copy = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = '\0';
  return copy;
}

class TreeReader : public XmlRpcReader {
 public:
  explicit TreeReader(XmlRpcNode* root) : root_(root) {}

 protected:
  int OnStart(int, int code) override {
    switch (states_[top_]) {
      case kDocument:
        if (code == kRpcMethodCall) return Set(kInCall, kXmlRpcNodeMethodCall);
        if (code == kRpcMethodResponse) return Set(kInResponse, kXmlRpcNodeMethodResponse);
        return kXmlNotWellFormed;
      case kInResponse:
        if (code == kRpcFault) {
          root_->type = kXmlRpcNodeFault;
          return Push(kInFault);
        }
        if (code == kRpcParams) return Push(kInParams);
        return kXmlNotWellFormed;
      case kInFault:
      case kInParam:
        if (code == kRpcValue) return NewValue();
        return kXmlNotWellFormed;
      case kInCall:
        if (code == kRpcMethodName) return Push(kInMethodName);
        if (code == kRpcParams) return Push(kInParams);
        return kXmlNotWellFormed;
      case kInParams:
        if (code == kRpcParam) return Push(kInParam);
        return kXmlNotWellFormed;
      case kInValue:
        return StartType(code);
      case kInStruct:
        if (code != kRpcMember) return kXmlNotWellFormed;
        if (int rc = Push(kInMember)) return rc;
        return AddNode();
      case kInArray:
        if (code == kRpcData) return Push(kInData);
        return kXmlNotWellFormed;
      case kInMember:
        if (code == kRpcName) return Push(kInName);
        if (code == kRpcValue) return Push(kInValue);  // the member's node takes the value
        return kXmlNotWellFormed;
      case kInName:
        return kXmlInternalError;
      case kInData:
        if (code == kRpcValue) return NewValue();
        return kXmlNotWellFormed;
      default:  // kClosed, kInMethodName, kInScalar
        return kXmlNotWellFormed;
    }
  }

  int OnText(int, const char* text, int length) override {
    char** target;
    bool isValue = false;
    switch (states_[top_]) {
      case kInMethodName: target = &root_->name; break;
      case kInValue:
      case kInScalar:
        if (!current_) return kXmlInternalError;
        target = &current_->value;
        isValue = true;
        break;
      case kInName:
        if (!current_) return kXmlInternalError;
        target = &current_->name;
        break;
      default: return kXmlNotWellFormed;
    }
    char* copy = CopyText(text, length);
    if (!copy) return kXmlInternalError;
    std::free(*target);  // a new text replaces the old one
    *target = copy;
    if (isValue) current_->valueLength = length;
    return 0;
  }

  int OnEnd(int code, int open) override {
    switch (code) {
      case kRpcMethodCall:
      case kRpcMethodResponse:
        states_[top_] = kClosed;
        return 0;
      case kRpcValue:
        Pop();
        if (open != kRpcMember && current_) current_ = current_->parent;
        return 0;
      case kRpcMember:
        if (current_) current_ = current_->parent;
        Pop();
        return 0;
      default:
        Pop();
        return 0;
    }
  }

 private:
  int Set(int state, int rootType) {
    states_[top_] = state;
    root_->type = rootType;
    return 0;
  }
  int Push(int state) {
    if (top_ >= kMaxDepth) return kXmlInternalError;
    states_[++top_] = state;
    return 0;
  }
  void Pop() {
    if (top_ > 0) --top_;
  }
  int AddNode() {
    auto* node = static_cast<XmlRpcNode*>(std::calloc(1, sizeof(XmlRpcNode)));
    if (!node) return kXmlInternalError;
    node->type = kXmlRpcNodeString;
    node->parent = current_;
    XmlRpcNode* holder = current_ ? current_ : root_;
    if (holder->lastChild) holder->lastChild->next = node;
    else holder->firstChild = node;
    holder->lastChild = node;
    current_ = node;
    return 0;
  }
  int NewValue() {
    if (int rc = Push(kInValue)) return rc;
    return AddNode();
  }
  int StartType(int code) {
    if (!current_) return kXmlInternalError;
    struct TypeStep {
      int code, type, state;
    };
    static constexpr TypeStep kTypes[] = {
        {kRpcBase64, kXmlRpcNodeBase64, kInScalar},     {kRpcStruct, kXmlRpcNodeStruct, kInStruct},
        {kRpcString, kXmlRpcNodeString, kInScalar},     {kRpcInt, kXmlRpcNodeInt, kInScalar},
        {kRpcArray, kXmlRpcNodeArray, kInArray},        {kRpcNil, kXmlRpcNodeNil, kInScalar},
        {kRpcDouble, kXmlRpcNodeDouble, kInScalar},     {kRpcDateTime, kXmlRpcNodeDateTime, kInScalar},
        {kRpcBoolean, kXmlRpcNodeBoolean, kInScalar},
    };
    for (const TypeStep& t : kTypes) {
      if (t.code != code) continue;
      current_->type = t.type;
      return Push(t.state);
    }
    return kXmlNotWellFormed;
  }

  XmlRpcNode* root_;
  XmlRpcNode* current_ = nullptr;
  int states_[kMaxDepth + 2] = {};
  int top_ = 0;
};

}  // namespace

int XmlRpcReadTree(XmlRpcNode* root, const unsigned char* bytes, int count) {
  if (!root) return kXmlInternalError;
  TreeReader reader(root);
  return reader.Read(bytes, count);
}

void XmlRpcFreeNode(XmlRpcNode* node) {
  if (!node) return;
  for (XmlRpcNode* c = node->firstChild; c;) {
    XmlRpcNode* next = c->next;
    XmlRpcFreeNode(c);
    std::free(c);
    c = next;
  }
  std::free(node->name);
  std::free(node->value);
  std::memset(node, 0, sizeof *node);
}

void XmlRpcFreeTree(XmlRpcNode* root) { XmlRpcFreeNode(root); }
