// Slots and sessions: every token operation opens one session on the selected slot,
// logs in with the stored PIN where it needs to, and closes the session before it
// returns. TokenSession does the closing (and the logout) on every path.
#pragma once

#include "signature/token/pkcs11_engine.h"

// Number of slots with a token present; 0 when the slot list cannot be read. Modules of
// variants above 0 are initialised again when they report that they are not.
[[nodiscard]] int GetTokenSlotCount(Pkcs11Engine& context);

// The slot identifier of a token index: 0; -1 no token; -2 index out of range; -3 no
// memory; -4 the slot list cannot be read.
[[nodiscard]] int GetTokenSlotId(Pkcs11Engine& context, int index, CK_SLOT_ID* id);

class TokenSession {
 public:
  explicit TokenSession(Pkcs11Engine& context) : context_(context) {}
  ~TokenSession() { Close(); }
  TokenSession(const TokenSession&) = delete;
  TokenSession& operator=(const TokenSession&) = delete;

  // A read-write session on the selected slot: 0; -1 no such slot; -2 refused.
  [[nodiscard]] int Open();
  // The same on a known slot.
  [[nodiscard]] int OpenOnSlot(CK_SLOT_ID slot);
  // C_Login as the user with the stored PIN; false when refused.
  [[nodiscard]] bool Login();
  // Logs out when logged in, closes when open.
  void Close();

  CK_SESSION_HANDLE handle() const { return session_; }
  CK_FUNCTION_LIST* functions() const { return context_.functions; }
  Pkcs11Engine& context() const { return context_; }

 private:
  Pkcs11Engine& context_;
  CK_SESSION_HANDLE session_ = CK_INVALID_HANDLE;
  bool open_ = false;
  bool loggedIn_ = false;
};
