// A PKCS#11 module for tests: forwards to SoftHSM2 and adds what SoftHSM2 lacks
// (see shim_state.h).
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "tests/signature/token/shim/shim_internal.h"

#define SHIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char* kDefaultTarget = "/usr/lib/softhsm/libsofthsm2.so";
// The handle of the PIN-tries feature object; SoftHSM2 never hands out one so large.
constexpr CK_OBJECT_HANDLE kFeatureObject = 0x7FFFFF01;

void* g_targetModule = nullptr;
CK_FUNCTION_LIST* g_target = nullptr;
CK_FUNCTION_LIST g_list;
std::map<CK_SESSION_HANDLE, CK_SLOT_ID> g_sessions;
std::map<CK_SESSION_HANDLE, bool> g_featureSearches;  // session -> object not yet returned

ShimTemplate Record(const CK_ATTRIBUTE* attributes, CK_ULONG count) {
  ShimTemplate out;
  for (CK_ULONG i = 0; attributes && i < count; ++i) {
    const auto* v = static_cast<const uint8_t*>(attributes[i].pValue);
    out.push_back({attributes[i].type, v ? std::vector<uint8_t>(v, v + attributes[i].ulValueLen)
                                         : std::vector<uint8_t>()});
  }
  return out;
}

bool IsFeatureSearch(const CK_ATTRIBUTE* attributes, CK_ULONG count) {
  for (CK_ULONG i = 0; attributes && i < count; ++i) {
    if (attributes[i].type == CKA_CLASS && attributes[i].ulValueLen == sizeof(CK_ULONG) &&
        *static_cast<const CK_ULONG*>(attributes[i].pValue) == CKO_HW_FEATURE)
      return true;
  }
  return false;
}

#define ENTER(name)                        \
  if (CK_RV injected = ShimEnter(#name)) { \
    return injected;                       \
  }

CK_RV Initialize(CK_VOID_PTR args) {
  ENTER(C_Initialize);
  return g_target->C_Initialize(args);
}
CK_RV Finalize(CK_VOID_PTR reserved) {
  ENTER(C_Finalize);
  g_sessions.clear();
  Shim().openSessions = 0;
  return g_target->C_Finalize(reserved);
}
// A program in another process plays a token taken out and put in again through a file:
// while TROVAX_SHIM_PRESENT_FILE names a file that does not exist, no token is present.
bool TokenTakenOut() {
  if (Shim().tokenOut) return true;
  const char* file = std::getenv("TROVAX_SHIM_PRESENT_FILE");
  return file && *file && access(file, F_OK) != 0;
}

CK_RV GetSlotList(CK_BBOOL present, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
  ENTER(C_GetSlotList);
  if (present && count && TokenTakenOut()) {
    *count = 0;
    return CKR_OK;
  }
  return g_target->C_GetSlotList(present, list, count);
}
CK_RV GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
  ENTER(C_GetTokenInfo);
  if (TokenTakenOut()) return CKR_TOKEN_NOT_PRESENT;
  CK_RV rv = g_target->C_GetTokenInfo(slot, info);
  if (rv == CKR_OK) info->flags |= Shim().extraTokenFlags;
  return rv;
}
CK_RV OpenSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_VOID_PTR app, CK_NOTIFY notify,
                  CK_SESSION_HANDLE_PTR session) {
  ENTER(C_OpenSession);
  CK_RV rv = g_target->C_OpenSession(slot, flags, app, notify, session);
  if (rv == CKR_OK) {
    g_sessions[*session] = slot;
    Shim().openSessions = static_cast<int>(g_sessions.size());
  }
  return rv;
}
CK_RV CloseSession(CK_SESSION_HANDLE session) {
  ENTER(C_CloseSession);
  CK_RV rv = g_target->C_CloseSession(session);
  if (rv == CKR_OK) g_sessions.erase(session);
  Shim().openSessions = static_cast<int>(g_sessions.size());
  return rv;
}
CK_RV CloseAllSessions(CK_SLOT_ID slot) {
  ENTER(C_CloseAllSessions);
  Shim().closeAllSessions.push_back(slot);
  CK_RV rv = g_target->C_CloseAllSessions(slot);
  if (rv == CKR_OK) std::erase_if(g_sessions, [slot](const auto& s) { return s.second == slot; });
  Shim().openSessions = static_cast<int>(g_sessions.size());
  return rv;
}
CK_RV Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG length) {
  ENTER(C_Login);
  CK_RV rv = g_target->C_Login(session, user, pin, length);
  Shim().logins.push_back({user, std::string(reinterpret_cast<char*>(pin), pin ? length : 0), rv});
  return rv;
}
CK_RV Logout(CK_SESSION_HANDLE session) {
  ENTER(C_Logout);
  CK_RV rv = g_target->C_Logout(session);
  if (rv == CKR_OK) ++Shim().logouts;
  return rv;
}
CK_RV FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count) {
  ENTER(C_FindObjectsInit);
  if (IsFeatureSearch(attributes, count)) {
    g_featureSearches[session] = Shim().pinTriesFeature;
    return CKR_OK;
  }
  return g_target->C_FindObjectsInit(session, attributes, count);
}
CK_RV FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG max,
                  CK_ULONG_PTR found) {
  ENTER(C_FindObjects);
  if (auto it = g_featureSearches.find(session); it != g_featureSearches.end()) {
    *found = 0;
    if (it->second && max > 0) {
      objects[0] = kFeatureObject;
      *found = 1;
      it->second = false;
    }
    return CKR_OK;
  }
  return g_target->C_FindObjects(session, objects, max, found);
}
CK_RV FindObjectsFinal(CK_SESSION_HANDLE session) {
  ENTER(C_FindObjectsFinal);
  if (g_featureSearches.erase(session)) return CKR_OK;
  return g_target->C_FindObjectsFinal(session);
}
CK_RV GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                        CK_ATTRIBUTE_PTR attributes, CK_ULONG count) {
  ENTER(C_GetAttributeValue);
  if (object != kFeatureObject) {
    CK_RV rv = g_target->C_GetAttributeValue(session, object, attributes, count);
    for (CK_ULONG i = 0; rv == CKR_OK && i < count; ++i) {
      if (attributes[i].type == CKA_VALUE && attributes[i].pValue)
        attributes[i].ulValueLen += Shim().outputLengthSurplus;
    }
    return rv;
  }
  CK_RV rv = CKR_OK;
  for (CK_ULONG i = 0; i < count; ++i) {
    CK_ULONG value = 0;
    if (attributes[i].type == 0x80001110UL) {
      value = Shim().featureTriesLeft;
    } else if (attributes[i].type == 0x80001112UL) {
      value = Shim().featureMaxTries;
    } else {
      attributes[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
      rv = CKR_ATTRIBUTE_TYPE_INVALID;
      continue;
    }
    if (attributes[i].pValue && attributes[i].ulValueLen < sizeof(value)) {
      rv = CKR_BUFFER_TOO_SMALL;
    } else if (attributes[i].pValue) {
      std::memcpy(attributes[i].pValue, &value, sizeof(value));
    }
    attributes[i].ulValueLen = sizeof(value);
  }
  return rv;
}
// A data object again, with the new value in place of its old one.
CK_RV ReplaceDataValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                       const CK_ATTRIBUTE& value) {
  CK_OBJECT_CLASS objectClass = 0;
  CK_BBOOL onToken = CK_FALSE, isPrivate = CK_FALSE;
  uint8_t label[256], application[256];
  CK_ATTRIBUTE kept[] = {{CKA_CLASS, &objectClass, sizeof(objectClass)},
                         {CKA_TOKEN, &onToken, sizeof(onToken)},
                         {CKA_PRIVATE, &isPrivate, sizeof(isPrivate)},
                         {CKA_LABEL, label, sizeof(label)},
                         {CKA_APPLICATION, application, sizeof(application)},
                         value};
  CK_RV rv = g_target->C_GetAttributeValue(session, object, kept, 5);
  if (rv != CKR_OK) return rv;
  if (objectClass != CKO_DATA) return CKR_ATTRIBUTE_READ_ONLY;
  CK_OBJECT_HANDLE copy = CK_INVALID_HANDLE;
  rv = g_target->C_CreateObject(session, kept, 6, &copy);
  if (rv != CKR_OK) return rv;
  return g_target->C_DestroyObject(session, object);
}

CK_RV SetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                        CK_ATTRIBUTE_PTR attributes, CK_ULONG count) {
  ENTER(C_SetAttributeValue);
  Shim().updated.push_back(Record(attributes, count));
  if (Shim().writableDataValues && count == 1 && attributes[0].type == CKA_VALUE) {
    return ReplaceDataValue(session, object, attributes[0]);
  }
  return g_target->C_SetAttributeValue(session, object, attributes, count);
}
CK_RV CreateObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                   CK_OBJECT_HANDLE_PTR object) {
  ENTER(C_CreateObject);
  Shim().created.push_back(Record(attributes, count));
  return g_target->C_CreateObject(session, attributes, count, object);
}
CK_RV DestroyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object) {
  ENTER(C_DestroyObject);
  return g_target->C_DestroyObject(session, object);
}
CK_RV GenerateKeyPair(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                      CK_ATTRIBUTE_PTR pub, CK_ULONG pubCount, CK_ATTRIBUTE_PTR priv,
                      CK_ULONG privCount, CK_OBJECT_HANDLE_PTR pubKey,
                      CK_OBJECT_HANDLE_PTR privKey) {
  ENTER(C_GenerateKeyPair);
  Shim().generatedPublic.push_back(Record(pub, pubCount));
  Shim().generatedPrivate.push_back(Record(priv, privCount));
  return g_target->C_GenerateKeyPair(session, mechanism, pub, pubCount, priv, privCount, pubKey,
                                     privKey);
}
// Adds the surplus a test asked for to the length of an output that was written.
CK_RV Misreport(CK_RV rv, CK_BYTE_PTR out, CK_ULONG_PTR outLength) {
  if (rv == CKR_OK && out && outLength) *outLength += Shim().outputLengthSurplus;
  return rv;
}
CK_RV SignInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
  ENTER(C_SignInit);
  return g_target->C_SignInit(session, mechanism, key);
}
CK_RV Sign(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR signature,
           CK_ULONG_PTR signatureLength) {
  ENTER(C_Sign);
  CK_RV rv = g_target->C_Sign(session, data, length, signature, signatureLength);
  return Misreport(rv, signature, signatureLength);
}
CK_RV VerifyInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
  ENTER(C_VerifyInit);
  return g_target->C_VerifyInit(session, mechanism, key);
}
CK_RV Verify(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR signature,
             CK_ULONG signatureLength) {
  ENTER(C_Verify);
  return g_target->C_Verify(session, data, length, signature, signatureLength);
}
CK_RV EncryptInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
  ENTER(C_EncryptInit);
  return g_target->C_EncryptInit(session, mechanism, key);
}
CK_RV Encrypt(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR out,
              CK_ULONG_PTR outLength) {
  ENTER(C_Encrypt);
  CK_RV rv = g_target->C_Encrypt(session, data, length, out, outLength);
  return Misreport(rv, out, outLength);
}
CK_RV DecryptInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
  ENTER(C_DecryptInit);
  return g_target->C_DecryptInit(session, mechanism, key);
}
CK_RV Decrypt(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR out,
              CK_ULONG_PTR outLength) {
  ENTER(C_Decrypt);
  CK_RV rv = g_target->C_Decrypt(session, data, length, out, outLength);
  return Misreport(rv, out, outLength);
}
CK_RV SeedRandom(CK_SESSION_HANDLE session, CK_BYTE_PTR seed, CK_ULONG length) {
  ENTER(C_SeedRandom);
  Shim().seeds.emplace_back(seed, seed + length);
  return g_target->C_SeedRandom(session, seed, length);
}
CK_RV GenerateRandom(CK_SESSION_HANDLE session, CK_BYTE_PTR out, CK_ULONG length) {
  ENTER(C_GenerateRandom);
  return g_target->C_GenerateRandom(session, out, length);
}

bool LoadTarget() {
  if (g_target) return true;
  const char* path = std::getenv("TROVAX_SHIM_TARGET");
  g_targetModule = dlopen(path && *path ? path : kDefaultTarget, RTLD_NOW | RTLD_LOCAL);
  if (!g_targetModule) return false;
  auto get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(g_targetModule, "C_GetFunctionList"));
  CK_FUNCTION_LIST* target = nullptr;
  if (!get || get(&target) != CKR_OK || !target) return false;
  g_target = target;
  g_list = *target;
  g_list.C_Initialize = Initialize;
  g_list.C_Finalize = Finalize;
  g_list.C_GetSlotList = GetSlotList;
  g_list.C_GetTokenInfo = GetTokenInfo;
  g_list.C_OpenSession = OpenSession;
  g_list.C_CloseSession = CloseSession;
  g_list.C_CloseAllSessions = CloseAllSessions;
  g_list.C_Login = Login;
  g_list.C_Logout = Logout;
  g_list.C_FindObjectsInit = FindObjectsInit;
  g_list.C_FindObjects = FindObjects;
  g_list.C_FindObjectsFinal = FindObjectsFinal;
  g_list.C_GetAttributeValue = GetAttributeValue;
  g_list.C_SetAttributeValue = SetAttributeValue;
  g_list.C_CreateObject = CreateObject;
  g_list.C_DestroyObject = DestroyObject;
  g_list.C_GenerateKeyPair = GenerateKeyPair;
  g_list.C_SignInit = SignInit;
  g_list.C_Sign = Sign;
  g_list.C_VerifyInit = VerifyInit;
  g_list.C_Verify = Verify;
  g_list.C_EncryptInit = EncryptInit;
  g_list.C_Encrypt = Encrypt;
  g_list.C_DecryptInit = DecryptInit;
  g_list.C_Decrypt = Decrypt;
  g_list.C_SeedRandom = SeedRandom;
  g_list.C_GenerateRandom = GenerateRandom;
  return true;
}

// The module behind goes with the shim.
__attribute__((destructor)) void UnloadTarget() {
  if (g_targetModule) dlclose(g_targetModule);
}

}  // namespace

ShimState& Shim() {
  static ShimState state;
  return state;
}

CK_FUNCTION_LIST* ShimTarget() { return g_target; }

CK_RV ShimEnter(const char* function) {
  ShimState& s = Shim();
  ++s.calls[function];
  auto it = s.failures.find(function);
  if (it == s.failures.end()) return CKR_OK;
  ShimFailure& f = it->second;
  if (f.skip > 0) {
    --f.skip;
    return CKR_OK;
  }
  if (f.times == 0) return CKR_OK;
  if (f.times > 0) --f.times;
  if (f.takesTokenOut) s.tokenOut = true;
  return f.rv;
}

SHIM_EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
  if (CK_RV injected = ShimEnter("C_GetFunctionList")) return injected;
  if (!list) return CKR_ARGUMENTS_BAD;
  if (!LoadTarget()) return CKR_GENERAL_ERROR;
  *list = &g_list;
  return CKR_OK;
}

SHIM_EXPORT ShimState* TrovaxShimState() { return &Shim(); }
