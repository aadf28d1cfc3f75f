#include "signature/token/token_objects.h"
#include "signature/token/token_operations.h"
#include "signature/token/token_pin_feature.h"

int GetPinRetriesByFeature(Pkcs11Engine& context, int* maxTries) {
  TokenSession session(context);
  if (session.Open() != 0) return ERR_ENGINE_NOT_READY;
  AttributeTemplate search;
  search.Ulong(CKA_CLASS, CKO_HW_FEATURE).Ulong(CKA_HW_FEATURE_TYPE, kPinTriesFeatureType);
  CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
  // The tries are known only from the feature object: a failed search tells as little
  // as a missing object.
  if (FindOneObject(session, search, &object) != 1) return ERR_NOT_SUPPORTED;
  CK_ULONG left = 0;
  CK_ULONG most = 0;
  CK_ATTRIBUTE attributes[] = {
      {kPinTriesLeftAttribute, &left, sizeof(left)},
      {kPinTriesMaxAttribute, &most, sizeof(most)},
  };
  if (context.functions->C_GetAttributeValue(session.handle(), object, attributes, 2) !=
      CKR_OK) {
    return ERR_NOT_SUPPORTED;
  }
  if (maxTries) *maxTries = static_cast<int>(most);
  return static_cast<int>(left);
}

namespace {

int HasTokenFlag(Pkcs11Engine& context, CK_FLAGS flag) {
  CK_SLOT_ID slot = 0;
  if (GetTokenSlotId(context, context.slotIndex, &slot) != 0) return -1;
  TokenSession session(context);
  if (session.OpenOnSlot(slot) != 0) return ERR_ENGINE_NOT_READY;
  CK_TOKEN_INFO info{};
  if (context.functions->C_GetTokenInfo(slot, &info) != CKR_OK) return -2;
  return (info.flags & flag) ? 1 : 0;
}

}  // namespace

int IsPinFinalTry(Pkcs11Engine& context) { return HasTokenFlag(context, CKF_USER_PIN_FINAL_TRY); }

int IsPinLocked(Pkcs11Engine& context) { return HasTokenFlag(context, CKF_USER_PIN_LOCKED); }
