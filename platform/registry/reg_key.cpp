#include "platform/registry/reg_key.h"

#include "base/texts.h"
#include "platform/registry/registry_names.h"
#include "platform/registry/registry_store.h"

namespace {

enum : unsigned {
  kTextNoKey = 499,      // %s the key's path
  kTextNotOpen = 500,
  kTextNoValue = 501,    // %s the value's name
  kTextWrongType = 502,  // %s the value's name
};

// Text `id` naming a key or value.
std::string NamedText(unsigned id, std::string_view name) {
  return FormatText(BaseText(id).c_str(), std::string(name).c_str());
}

}  // namespace

RegStatus CRegKey::Fail(RegStatus status, std::string reason) const {
  lastError_ = std::move(reason);
  return status;
}

RegStatus CRegKey::Create(RegRoot, std::string_view keyName) {
  Close();
  std::string problem = CheckKeyName(keyName);
  if (!problem.empty()) return Fail(RegStatus::InvalidParameter, problem);
  std::string path = CurrentUserKeyPath(keyName);
  FileResult written = UpdateRegistry([&](RegistryDocument& doc) { doc.CreateKey(path); });
  if (!written) return Fail(RegStatus::CannotWrite, written.error);
  path_ = path;
  lastError_.clear();
  return RegStatus::Success;
}

RegStatus CRegKey::Open(RegRoot, std::string_view keyName) {
  Close();
  std::string problem = CheckKeyName(keyName);
  if (!problem.empty()) return Fail(RegStatus::InvalidParameter, problem);
  std::string path = CurrentUserKeyPath(keyName);
  RegistryRead registry = ReadRegistry();
  if (!registry.ok) return Fail(RegStatus::BadStore, registry.error);
  if (!registry.document.HasKey(path)) return Fail(RegStatus::NotFound, NamedText(kTextNoKey, path));
  path_ = path;
  lastError_.clear();
  return RegStatus::Success;
}

void CRegKey::Close() { path_.clear(); }

RegStatus CRegKey::SetStringValue(std::string_view name, std::string_view value) {
  if (!IsOpen()) return Fail(RegStatus::InvalidHandle, BaseText(kTextNotOpen));
  std::string problem = CheckValueName(name);
  if (problem.empty()) problem = CheckStringData(value);
  if (!problem.empty()) return Fail(RegStatus::InvalidParameter, problem);
  FileResult written = UpdateRegistry([&](RegistryDocument& doc) { doc.SetString(path_, name, value); });
  if (!written) return Fail(RegStatus::CannotWrite, written.error);
  return RegStatus::Success;
}

RegStatus CRegKey::SetDWORDValue(std::string_view name, uint32_t value) {
  if (!IsOpen()) return Fail(RegStatus::InvalidHandle, BaseText(kTextNotOpen));
  std::string problem = CheckValueName(name);
  if (!problem.empty()) return Fail(RegStatus::InvalidParameter, problem);
  FileResult written = UpdateRegistry([&](RegistryDocument& doc) { doc.SetDword(path_, name, value); });
  if (!written) return Fail(RegStatus::CannotWrite, written.error);
  return RegStatus::Success;
}

RegStatus CRegKey::QueryStringValue(std::string_view name, std::string& value) const {
  if (!IsOpen()) return Fail(RegStatus::InvalidHandle, BaseText(kTextNotOpen));
  RegistryRead registry = ReadRegistry();
  if (!registry.ok) return Fail(RegStatus::BadStore, registry.error);
  const RegValue* found = registry.document.FindValue(path_, name);
  if (!found) return Fail(RegStatus::NotFound, NamedText(kTextNoValue, name));
  if (found->type != RegType::String) {
    return Fail(RegStatus::WrongType, NamedText(kTextWrongType, name));
  }
  value = found->text;
  return RegStatus::Success;
}

RegStatus CRegKey::QueryDWORDValue(std::string_view name, uint32_t& value) const {
  if (!IsOpen()) return Fail(RegStatus::InvalidHandle, BaseText(kTextNotOpen));
  RegistryRead registry = ReadRegistry();
  if (!registry.ok) return Fail(RegStatus::BadStore, registry.error);
  const RegValue* found = registry.document.FindValue(path_, name);
  if (!found) return Fail(RegStatus::NotFound, NamedText(kTextNoValue, name));
  if (found->type != RegType::Dword) {
    return Fail(RegStatus::WrongType, NamedText(kTextWrongType, name));
  }
  value = found->dword;
  return RegStatus::Success;
}

RegStatus CRegKey::DeleteValue(std::string_view name) {
  if (!IsOpen()) return Fail(RegStatus::InvalidHandle, BaseText(kTextNotOpen));
  bool existed = false;
  FileResult written = UpdateRegistry([&](RegistryDocument& doc) { existed = doc.DeleteValue(path_, name); });
  if (!written) return Fail(RegStatus::CannotWrite, written.error);
  if (!existed) return Fail(RegStatus::NotFound, NamedText(kTextNoValue, name));
  return RegStatus::Success;
}
