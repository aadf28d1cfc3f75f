// Looks at a token through a module of its own loading, apart from Keylib: initialises
// the module (and finalises it again only when it did so), opens a session on the slot
// whose token has the given label and logs in. Keep it short-lived: while it is logged
// in, another login of the process on that token is refused.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "signature/token/attribute_template.h"
#include "signature/token/pkcs11.h"

class TokenView {
 public:
  TokenView(const std::string& modulePath, std::string_view tokenLabel, std::string_view pin);
  ~TokenView();
  TokenView(const TokenView&) = delete;
  TokenView& operator=(const TokenView&) = delete;

  std::vector<CK_OBJECT_HANDLE> Find(AttributeTemplate& search);
  // Objects whose CKA_LABEL is these bytes exactly.
  std::vector<CK_OBJECT_HANDLE> WithLabel(std::string_view label);
  // The one object of a class with the label; CK_INVALID_HANDLE when there is not exactly one.
  CK_OBJECT_HANDLE One(CK_OBJECT_CLASS objectClass, std::string_view label);

  std::vector<uint8_t> Bytes(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type);
  std::string Text(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type);
  bool Bool(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type);
  CK_ULONG Ulong(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type);

  // The labels of the tokens present, in the module's slot order.
  std::vector<std::string> TokenLabels();

  // A data object with the label bytes as given.
  void CreateData(std::string_view label);

  CK_FUNCTION_LIST* functions() const { return f_; }
  CK_SESSION_HANDLE session() const { return session_; }
  CK_SLOT_ID slot() const { return slot_; }

 private:
  void* module_ = nullptr;
  CK_FUNCTION_LIST* f_ = nullptr;
  bool initialized_ = false;
  CK_SLOT_ID slot_ = 0;
  CK_SESSION_HANDLE session_ = CK_INVALID_HANDLE;
};
