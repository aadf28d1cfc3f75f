#include "tests/certificates/token/token_view.h"

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>

namespace {

std::string Trimmed(const CK_UTF8CHAR* field, size_t width) {
  std::string text(reinterpret_cast<const char*>(field), width);
  const size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

}  // namespace

TokenView::TokenView(const std::string& modulePath, std::string_view tokenLabel,
                     std::string_view pin) {
  module_ = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module_) throw std::runtime_error("cannot load " + modulePath);
  auto get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(module_, "C_GetFunctionList"));
  if (!get || get(&f_) != CKR_OK) throw std::runtime_error("no function list");
  const CK_RV rv = f_->C_Initialize(nullptr);
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED)
    throw std::runtime_error("cannot initialise the module");
  initialized_ = rv == CKR_OK;
  CK_SLOT_ID slots[16];
  CK_ULONG count = 16;
  if (f_->C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK) throw std::runtime_error("no slots");
  bool found = false;
  for (CK_ULONG i = 0; i < count && !found; ++i) {
    CK_TOKEN_INFO info{};
    if (f_->C_GetTokenInfo(slots[i], &info) != CKR_OK) continue;
    if (Trimmed(info.label, sizeof(info.label)) == tokenLabel) {
      slot_ = slots[i];
      found = true;
    }
  }
  if (!found) throw std::runtime_error("no token " + std::string(tokenLabel));
  if (f_->C_OpenSession(slot_, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                        &session_) != CKR_OK)
    throw std::runtime_error("cannot open a session");
  std::string p(pin);
  if (f_->C_Login(session_, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(p.data()), p.size()) !=
      CKR_OK)
    throw std::runtime_error("cannot log in");
}

TokenView::~TokenView() {
  if (session_ != CK_INVALID_HANDLE) {
    f_->C_Logout(session_);
    f_->C_CloseSession(session_);
  }
  if (f_ && initialized_) f_->C_Finalize(nullptr);
  if (module_) dlclose(module_);
}

std::vector<CK_OBJECT_HANDLE> TokenView::Find(AttributeTemplate& search) {
  std::vector<CK_OBJECT_HANDLE> found;
  if (f_->C_FindObjectsInit(session_, search.data(), search.size()) != CKR_OK) return found;
  CK_OBJECT_HANDLE objects[64];
  CK_ULONG n = 0;
  if (f_->C_FindObjects(session_, objects, 64, &n) == CKR_OK) found.assign(objects, objects + n);
  f_->C_FindObjectsFinal(session_);
  return found;
}

std::vector<CK_OBJECT_HANDLE> TokenView::WithLabel(std::string_view label) {
  AttributeTemplate search;
  search.Text(CKA_LABEL, label);
  return Find(search);
}

CK_OBJECT_HANDLE TokenView::One(CK_OBJECT_CLASS objectClass, std::string_view label) {
  AttributeTemplate search;
  search.Ulong(CKA_CLASS, objectClass).Text(CKA_LABEL, label);
  const std::vector<CK_OBJECT_HANDLE> found = Find(search);
  return found.size() == 1 ? found[0] : CK_INVALID_HANDLE;
}

std::vector<uint8_t> TokenView::Bytes(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
  CK_ATTRIBUTE a = {type, nullptr, 0};
  if (f_->C_GetAttributeValue(session_, object, &a, 1) != CKR_OK) return {};
  std::vector<uint8_t> value(a.ulValueLen);
  a.pValue = value.data();
  if (f_->C_GetAttributeValue(session_, object, &a, 1) != CKR_OK) return {};
  value.resize(a.ulValueLen);
  return value;
}

std::string TokenView::Text(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
  const std::vector<uint8_t> v = Bytes(object, type);
  return std::string(v.begin(), v.end());
}

bool TokenView::Bool(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
  const std::vector<uint8_t> v = Bytes(object, type);
  return v.size() == 1 && v[0] == CK_TRUE;
}

CK_ULONG TokenView::Ulong(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
  const std::vector<uint8_t> v = Bytes(object, type);
  CK_ULONG value = 0;
  if (v.size() == sizeof(value)) std::memcpy(&value, v.data(), sizeof(value));
  return value;
}

std::vector<std::string> TokenView::TokenLabels() {
  std::vector<std::string> labels;
  CK_SLOT_ID slots[16];
  CK_ULONG count = 16;
  if (f_->C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK) return labels;
  for (CK_ULONG i = 0; i < count; ++i) {
    CK_TOKEN_INFO info{};
    if (f_->C_GetTokenInfo(slots[i], &info) == CKR_OK)
      labels.push_back(Trimmed(info.label, sizeof(info.label)));
  }
  return labels;
}

void TokenView::CreateData(std::string_view label) {
  AttributeTemplate t;
  t.Ulong(CKA_CLASS, CKO_DATA).Bool(CKA_TOKEN, true).Bool(CKA_PRIVATE, true).Text(CKA_LABEL, label);
  CK_OBJECT_HANDLE object;
  if (f_->C_CreateObject(session_, t.data(), t.size(), &object) != CKR_OK)
    throw std::runtime_error("cannot create a data object");
}
