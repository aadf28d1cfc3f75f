#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "signature/token/pkcs11_engine.h"
#include "signature/token/token_session.h"

void SetTokenPin(Pkcs11Engine& context, const char* pin) {
  context.pin.clear();
  if (!pin || !*pin || context.pinLimit <= 1) return;
  std::string_view text(pin);
  context.pin.assign(text.substr(0, std::min<size_t>(text.size(), context.pinLimit - 1)));
}

int LoadPkcs11Module(Pkcs11Engine& context, std::string_view file) {
  const std::string name(file);
  // A vendor list belongs to the module it came from.
  context.extendedFunctions = nullptr;
  context.module = LoadLibraryA(name.c_str());
  if (!context.module) return ModuleFileNotLoaded;

  auto getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(
      GetProcAddress(context.module, "C_GetFunctionList"));
  if (!getFunctionList) {
    FreeLibrary(context.module);
    context.module = nullptr;
    return ModuleNoFunctionListEntry;
  }
  CK_FUNCTION_LIST* functions = nullptr;
  if (getFunctionList(&functions) != CKR_OK || !functions) {
    FreeLibrary(context.module);
    context.module = nullptr;
    return ModuleFunctionListFailed;
  }
  if (!functions->C_Initialize || functions->C_Initialize(nullptr) != CKR_OK) {
    FreeLibrary(context.module);
    context.module = nullptr;
    context.functions = nullptr;
    return ModuleInitializeFailed;
  }
  context.functions = functions;
  return ModuleLoaded;
}

void UnloadPkcs11Module(Pkcs11Engine& context) {
  if (!context.module) return;
  if (context.functions && context.functions->C_Finalize) context.functions->C_Finalize(nullptr);
  FreeLibrary(context.module);
  context.module = nullptr;
  context.functions = nullptr;
  context.extendedFunctions = nullptr;
}

int ReloadPkcs11Module(Pkcs11Engine& context, std::string_view file) {
  UnloadPkcs11Module(context);
  context.moduleFile.assign(file);
  int status = LoadPkcs11Module(context, context.moduleFile);
  if (status == ModuleLoaded) SeedTokenRandom(context);
  return status;
}

namespace {

void PutLittleEndian(CK_BYTE* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<CK_BYTE>(value >> (8 * i));
}

}  // namespace

int SeedTokenRandom(Pkcs11Engine& context) {
  if (!context.functions) return ERR_ENGINE_NOT_READY;
  TokenSession session(context);
  if (session.Open() != 0) return ERR_ENGINE_NOT_READY;
  // Time, thread and the runtime's generator: not secret, only a nudge to the token's
  // own generator.
  CK_BYTE seed[10];
  PutLittleEndian(seed, static_cast<uint32_t>(std::time(nullptr)), 4);
  PutLittleEndian(seed + 4, static_cast<uint32_t>(syscall(SYS_gettid)), 4);
  PutLittleEndian(seed + 8, static_cast<uint32_t>(std::rand()), 2);
  return static_cast<int>(context.functions->C_SeedRandom(session.handle(), seed, sizeof(seed)));
}
