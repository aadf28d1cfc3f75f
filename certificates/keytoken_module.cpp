#include <string>

#include "certificates/keylib_messages.h"
#include "certificates/keytoken_context.h"
#include "certificates/token_modules.h"

namespace Keylib {
namespace {

// The module locator maps the Windows file name to the module installed here.
HMODULE LoadTokenModule(std::string_view moduleName) {
  if (moduleName == TokenModuleList[TokenETokenJaCarta]) {
    const std::string firstChoice(TokenModuleFirstChoice);
    if (HMODULE module = LoadLibraryA(firstChoice.c_str())) return module;
  }
  const std::string name(moduleName);
  return LoadLibraryA(name.c_str());
}

}  // namespace

bool InitializeTokenModule(TokenContext& context, std::string_view moduleName,
                           std::string& error) {
  context.module = LoadTokenModule(moduleName);
  if (!context.module) {
    error = std::string(Messages::kLoadingLibrary) + std::string(moduleName) +
            std::string(Messages::kLoadingLibraryFailed);
    return false;
  }
  auto getFunctionList =
      reinterpret_cast<CK_C_GetFunctionList>(GetProcAddress(context.module, "C_GetFunctionList"));
  if (!getFunctionList) {
    error = Messages::kGetFunctionListEntry;
    return false;
  }
  CK_FUNCTION_LIST* functions = nullptr;
  if (getFunctionList(&functions) != CKR_OK || !functions) {
    error = Messages::kGetFunctionList;
    return false;
  }
  context.functions = functions;
  const CK_RV rv = functions->C_Initialize(nullptr);
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
    error = std::string(Messages::kInitializingLibrary) + std::string(moduleName) +
            std::string(Messages::kInitializingLibraryFailed);
    return false;
  }
  context.initializedHere = rv == CKR_OK;
  return true;
}

}  // namespace Keylib
