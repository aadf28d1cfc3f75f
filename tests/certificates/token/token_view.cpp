#include "tests/certificates/token/token_view.h"

#include <dlfcn.h>

#include <stdexcept>

namespace {

std::string Trimmed(const CK_UTF8CHAR* field, size_t width) {
  std::string text(reinterpret_cast<const char*>(field), width);
  const size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

}  // namespace

TokenViewModule::TokenViewModule(const std::string& modulePath, std::string_view tokenLabel) {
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
}

TokenViewModule::~TokenViewModule() {
  if (f_ && initialized_) f_->C_Finalize(nullptr);
  if (module_) dlclose(module_);
}

TokenView::TokenView(const std::string& modulePath, std::string_view tokenLabel,
                     std::string_view pin)
    : TokenViewModule(modulePath, tokenLabel), TokenInspector(TokenViewModule::f_, slot_, pin) {}

CK_OBJECT_HANDLE TokenView::One(CK_OBJECT_CLASS objectClass, std::string_view label) {
  AttributeTemplate search;
  search.Ulong(CKA_CLASS, objectClass).Text(CKA_LABEL, label);
  const std::vector<CK_OBJECT_HANDLE> found = Find(search);
  return found.size() == 1 ? found[0] : CK_INVALID_HANDLE;
}

std::vector<std::string> TokenView::TokenLabels() {
  std::vector<std::string> labels;
  CK_SLOT_ID slots[16];
  CK_ULONG count = 16;
  if (functions()->C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK) return labels;
  for (CK_ULONG i = 0; i < count; ++i) {
    CK_TOKEN_INFO info{};
    if (functions()->C_GetTokenInfo(slots[i], &info) == CKR_OK)
      labels.push_back(Trimmed(info.label, sizeof(info.label)));
  }
  return labels;
}

void TokenView::CreateData(std::string_view label) {
  AttributeTemplate t;
  t.Ulong(CKA_CLASS, CKO_DATA).Bool(CKA_TOKEN, true).Bool(CKA_PRIVATE, true).Text(CKA_LABEL, label);
  CK_OBJECT_HANDLE object;
  if (functions()->C_CreateObject(session(), t.data(), t.size(), &object) != CKR_OK)
    throw std::runtime_error("cannot create a data object");
}
