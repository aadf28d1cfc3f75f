#include "signature/token/token_session.h"

#include <cstring>
#include <new>
#include <vector>

int GetTokenSlotCount(Pkcs11Engine& context) {
  CK_FUNCTION_LIST* f = context.functions;
  if (!f) return 0;
  CK_ULONG count = 0;
  if (context.variant > 0 &&
      f->C_GetSlotList(CK_TRUE, nullptr, &count) == CKR_CRYPTOKI_NOT_INITIALIZED) {
    f->C_Initialize(nullptr);
  }
  count = 0;
  if (f->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK) return 0;
  return static_cast<int>(count);
}

int GetTokenSlotId(Pkcs11Engine& context, int index, CK_SLOT_ID* id) {
  int count = GetTokenSlotCount(context);
  if (count == 0) return -1;
  if (index < 0 || index >= count) return -2;
  std::vector<CK_SLOT_ID> slots;
  try {
    slots.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return -3;
  }
  CK_ULONG n = slots.size();
  if (context.functions->C_GetSlotList(CK_TRUE, slots.data(), &n) != CKR_OK) return -4;
  // A token may have gone between the two calls.
  if (static_cast<CK_ULONG>(index) >= n) return -2;
  *id = slots[static_cast<size_t>(index)];
  return 0;
}

int TokenSession::Open() {
  CK_SLOT_ID slot = 0;
  if (GetTokenSlotId(context_, context_.slotIndex, &slot) != 0) return -1;
  return OpenOnSlot(slot);
}

int TokenSession::OpenOnSlot(CK_SLOT_ID slot) {
  Close();
  if (!context_.functions) return -1;
  if (context_.functions->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr,
                                        nullptr, &session_) != CKR_OK) {
    session_ = CK_INVALID_HANDLE;
    return -2;
  }
  open_ = true;
  return 0;
}

bool TokenSession::Login() {
  if (!open_) return false;
  const SecureString& pin = context_.pin;
  CK_RV rv = context_.functions->C_Login(
      session_, CKU_USER,
      reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.c_str())), pin.size());
  loggedIn_ = rv == CKR_OK;
  return loggedIn_;
}

void TokenSession::Close() {
  if (!open_) return;
  // The module may have gone with a failed reload; nothing is left to close then.
  if (context_.functions) {
    if (loggedIn_) context_.functions->C_Logout(session_);
    context_.functions->C_CloseSession(session_);
  }
  loggedIn_ = false;
  open_ = false;
  session_ = CK_INVALID_HANDLE;
}
