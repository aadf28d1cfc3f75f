// Looks at a token through a module of its own loading, apart from Keylib: initialises
// the module (and finalises it again only when it did so), opens a session on the slot
// whose token has the given label and logs in. Keep it short-lived: while it is logged
// in, another login of the process on that token is refused.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "signature/token/pkcs11.h"
#include "tests/signature/token/fixture/token_reader.h"

// The module of a TokenView, loaded before the view's session opens and let go after
// the session has closed.
class TokenViewModule {
 public:
  TokenViewModule(const std::string& modulePath, std::string_view tokenLabel);
  ~TokenViewModule();
  TokenViewModule(const TokenViewModule&) = delete;
  TokenViewModule& operator=(const TokenViewModule&) = delete;

 protected:
  void* module_ = nullptr;
  CK_FUNCTION_LIST* f_ = nullptr;
  bool initialized_ = false;
  CK_SLOT_ID slot_ = 0;
};

class TokenView : private TokenViewModule, public TokenInspector {
 public:
  TokenView(const std::string& modulePath, std::string_view tokenLabel, std::string_view pin);

  // The one object of a class with the label; CK_INVALID_HANDLE when there is not exactly one.
  CK_OBJECT_HANDLE One(CK_OBJECT_CLASS objectClass, std::string_view label);

  // The labels of the tokens present, in the module's slot order.
  std::vector<std::string> TokenLabels();

  // A data object with the label bytes as given.
  void CreateData(std::string_view label);

  CK_SLOT_ID slot() const { return slot_; }
};
