#include "platform/registry/profile.h"

#include <mutex>

#include "platform/registry/registry_names.h"
#include "platform/registry/registry_store.h"

namespace {

std::mutex g_mutex;
std::string g_company = "Varnholt";
std::string g_appName = "trovax";

const RegValue* Lookup(const RegistryRead& registry, std::string_view section, std::string_view entry) {
  if (!registry.ok) return nullptr;
  return registry.document.FindValue(ProfileSectionPath(section), entry);
}

std::string CheckNames(std::string_view section, std::string_view entry) {
  std::string problem = CheckKeyName(section);
  if (problem.empty()) problem = CheckValueName(entry);
  return problem;
}

}  // namespace

void SetRegistryKey(std::string_view company) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_company = company;
}

void SetProfileAppName(std::string_view programBaseName) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_appName = programBaseName;
}

std::string ProfileSectionPath(std::string_view section) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return CurrentUserKeyPath("Software\\" + g_company + "\\" + g_appName + "\\" + std::string(section));
}

int GetProfileInt(std::string_view section, std::string_view entry, int defaultValue) {
  RegistryRead registry = ReadRegistry();
  const RegValue* value = Lookup(registry, section, entry);
  if (!value || value->type != RegType::Dword) return defaultValue;
  return int(value->dword);
}

std::string GetProfileString(std::string_view section, std::string_view entry,
                             std::string_view defaultValue) {
  RegistryRead registry = ReadRegistry();
  const RegValue* value = Lookup(registry, section, entry);
  if (!value || value->type != RegType::String) return std::string(defaultValue);
  return value->text;
}

FileResult WriteProfileInt(std::string_view section, std::string_view entry, int value) {
  std::string problem = CheckNames(section, entry);
  if (!problem.empty()) return FileResult::Failure(problem);
  std::string path = ProfileSectionPath(section);
  return UpdateRegistry(
      [&](RegistryDocument& doc) { doc.SetDword(path, entry, uint32_t(value)); });
}

FileResult WriteProfileString(std::string_view section, std::string_view entry, std::string_view value) {
  std::string problem = CheckNames(section, entry);
  if (problem.empty()) problem = CheckStringData(value);
  if (!problem.empty()) return FileResult::Failure(problem);
  std::string path = ProfileSectionPath(section);
  return UpdateRegistry([&](RegistryDocument& doc) { doc.SetString(path, entry, value); });
}
