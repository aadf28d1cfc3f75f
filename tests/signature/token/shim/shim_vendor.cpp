// The vendor list of the "rtPKCS11.dll" family, on SoftHSM2: the extended token
// information comes from the shim's state, and re-initialisation is C_InitToken with
// the given security-officer PIN and label followed by C_InitPIN.
#include <cstring>

#include "tests/signature/token/shim/shim_internal.h"

namespace {

void Nothing() {}

CK_RV GetTokenInfoExtended(CK_SLOT_ID, RtTokenInfoExtended* info) {
  if (CK_RV injected = ShimEnter("GetTokenInfoExtended")) return injected;
  if (!info || info->size != sizeof(RtTokenInfoExtended)) return CKR_ARGUMENTS_BAD;
  *info = Shim().extendedInfo;
  info->size = sizeof(RtTokenInfoExtended);
  return CKR_OK;
}

std::string Text(const CK_UTF8CHAR* text, CK_ULONG length) {
  return text ? std::string(reinterpret_cast<const char*>(text), length) : std::string();
}

CK_RV InitTokenExtended(CK_SLOT_ID slot, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength,
                        RtInitTokenParams* params) {
  if (CK_RV injected = ShimEnter("InitTokenExtended")) return injected;
  if (!params || params->size != sizeof(RtInitTokenParams)) return CKR_ARGUMENTS_BAD;
  ShimReinit record{slot, Text(pin, pinLength), *params,
                    Text(params->pin, params->pinLength),
                    Text(params->secondPin, params->secondPinLength),
                    Text(params->label, params->labelLength)};
  Shim().reinits.push_back(record);

  CK_FUNCTION_LIST* f = ShimTarget();
  CK_UTF8CHAR label[32];
  std::memset(label, ' ', sizeof(label));
  std::memcpy(label, record.label.data(), std::min<size_t>(record.label.size(), sizeof(label)));
  CK_RV rv = f->C_InitToken(slot, params->secondPin, params->secondPinLength, label);
  if (rv != CKR_OK) return rv;
  CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
  rv = f->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session);
  if (rv != CKR_OK) return rv;
  rv = f->C_Login(session, CKU_SO, params->secondPin, params->secondPinLength);
  if (rv == CKR_OK) rv = f->C_InitPIN(session, params->pin, params->pinLength);
  f->C_CloseSession(session);
  return rv;
}

RtExtendedFunctionList g_vendorList = {{1, 0}, Nothing, InitTokenExtended, GetTokenInfoExtended};

}  // namespace

extern "C" __attribute__((visibility("default"))) CK_RV C_EX_GetFunctionListExtended(
    RtExtendedFunctionList** list) {
  if (CK_RV injected = ShimEnter("C_EX_GetFunctionListExtended")) return injected;
  if (!list) return CKR_ARGUMENTS_BAD;
  *list = &g_vendorList;
  return CKR_OK;
}
