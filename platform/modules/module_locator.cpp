#include "platform/modules/module_locator.h"

#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <string>

namespace {

struct KnownModule {
  std::string_view windowsName;
  std::string_view linuxName;
};

// The vendors' usual Linux file names for the modules the token engines and Keylib ask
// for. A machine whose module lies elsewhere or under another name uses an override.
constexpr std::array<KnownModule, 5> kKnownModules{{
    {"jcPKCS11-2.dll", "libjcPKCS11-2.so"},
    {"etpkcs11.dll", "libeTPkcs11.so"},
    {"rtPKCS11.dll", "librtpkcs11ecp.so"},
    {"ktPKCS11ECP.dll", "libktpkcs11ecp.so"},
    {"isbc_pkcs11_main.dll", "libisbc_pkcs11_main.so"},
}};

ModuleLocationHook g_hook = nullptr;

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

std::optional<std::string> Override(std::string_view moduleName) {
  const std::string variable = ModuleOverrideVariable(moduleName);
  if (const char* value = std::getenv(variable.c_str()); value && *value) return std::string(value);
  if (g_hook) {
    if (std::optional<std::string> path = g_hook(moduleName); path && !path->empty()) return path;
  }
  return std::nullopt;
}

}  // namespace

std::string LinuxModuleName(std::string_view moduleName) {
  for (const KnownModule& known : kKnownModules) {
    // Windows file names do not care about case.
    if (EqualsNoCase(moduleName, known.windowsName)) return std::string(known.linuxName);
  }
  if (EndsWithNoCase(moduleName, ".dll") && moduleName.size() > 4) {
    return "lib" + std::string(moduleName.substr(0, moduleName.size() - 4)) + ".so";
  }
  return std::string(moduleName);
}

std::string ModuleOverrideVariable(std::string_view moduleName) {
  std::string variable = "TROVAX_MODULE_";
  for (char c : moduleName) {
    unsigned char u = static_cast<unsigned char>(c);
    variable += std::isalnum(u) && u < 0x80 ? static_cast<char>(std::toupper(u)) : '_';
  }
  return variable;
}

std::vector<std::string> ModuleCandidates(std::string_view moduleName) {
  if (moduleName.empty()) return {};
  if (moduleName.find('/') != std::string_view::npos) return {std::string(moduleName)};
  if (std::optional<std::string> path = Override(moduleName)) return {*path};

  const std::string linuxName = LinuxModuleName(moduleName);
  std::vector<std::string> candidates;
  if (std::string folder = ProgramFolder(); !folder.empty()) {
    candidates.push_back(folder + "/" + linuxName);
  }
  candidates.push_back(linuxName);
  return candidates;
}

ModuleLocationHook SetModuleLocationHook(ModuleLocationHook hook) {
  ModuleLocationHook previous = g_hook;
  g_hook = hook;
  return previous;
}

std::string ProgramFolder() {
  std::string path(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return {};
  path.resize(static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}
