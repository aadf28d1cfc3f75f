#include "platform/modules/module_loader.h"

#include <dlfcn.h>

#include "platform/modules/module_locator.h"

namespace {

thread_local std::string t_lastError;

}  // namespace

HMODULE LoadLibraryA(const char* fileName) {
  t_lastError.clear();
  if (!fileName || !*fileName) {
    t_lastError = "empty module name";
    return nullptr;
  }
  for (const std::string& candidate : ModuleCandidates(fileName)) {
    // RTLD_LOCAL keeps two modules exporting the same PKCS#11 names apart.
    if (void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      t_lastError.clear();
      return handle;
    }
    const char* why = dlerror();
    if (!t_lastError.empty()) t_lastError += "; ";
    t_lastError += why ? why : candidate;
  }
  return nullptr;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  if (!module || !name) return nullptr;
  void* symbol = dlsym(module, name);
  return reinterpret_cast<FARPROC>(symbol);
}

bool FreeLibrary(HMODULE module) { return module && dlclose(module) == 0; }

std::string LastModuleLoadError() { return t_lastError; }
