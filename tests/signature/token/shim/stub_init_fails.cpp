// A module whose C_Initialize refuses; nothing else of it may be called afterwards.
#include "signature/token/pkcs11.h"

namespace {

CK_RV Initialize(CK_VOID_PTR) { return CKR_DEVICE_ERROR; }
CK_RV Finalize(CK_VOID_PTR) { return CKR_CRYPTOKI_NOT_INITIALIZED; }

CK_FUNCTION_LIST MakeList() {
  CK_FUNCTION_LIST list{};
  list.version = {2, 20};
  list.C_Initialize = Initialize;
  list.C_Finalize = Finalize;
  return list;
}

CK_FUNCTION_LIST g_list = MakeList();

}  // namespace

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(
    CK_FUNCTION_LIST_PTR_PTR list) {
  *list = &g_list;
  return CKR_OK;
}
