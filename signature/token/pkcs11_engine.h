// One token engine's context: the loaded PKCS#11 module, the stored PIN, the selected
// slot and the module family. Engines 2, 5 and 6 each own one (token_engines.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/modules/module_loader.h"
#include "signature/frame/library.h"
#include "signature/frame/secure_buffer.h"
#include "signature/token/pkcs11.h"

struct RtExtendedFunctionList;

struct Pkcs11Engine {
  HMODULE module = nullptr;
  CK_FUNCTION_LIST* functions = nullptr;  // every operation that talks to a token needs it
  SecureString pin;                       // at most pinLimit - 1 bytes
  int32_t slotIndex = 0;                  // among the slots that hold a token
  CryptoEngine* engine = nullptr;         // its record receives the load status
  std::string moduleFile;                 // a copy: callers' texts need not outlive the call
  int32_t pinLimit = 63;
  int32_t variant = 0;                    // module family (token_engines.h)
  const RtExtendedFunctionList* extendedFunctions = nullptr;  // engine 5's vendor list
};

// Module families: which module of which engine is loaded.
enum TokenVariant : int32_t {
  VariantEtpkcs11 = 0,
  VariantRtpkcs11 = 1,
  VariantKtpkcs11Ecp = 2,
  VariantIsbc = 3,
  VariantJcpkcs11 = 4,
};

// Stores a PIN through the bounded copy: at most pinLimit - 1 bytes; null or empty
// clears it.
void SetTokenPin(Pkcs11Engine& context, const char* pin);

// Loads `file` into the context: returns the load status (EngineLoadStatus). On any
// failure the module is released and module and function list are null.
[[nodiscard]] int LoadPkcs11Module(Pkcs11Engine& context, std::string_view file);
// C_Finalize and release, when a module is loaded.
void UnloadPkcs11Module(Pkcs11Engine& context);
// Unload, load `file` (remembered in the context), seed the token's generator after a
// successful load; the load status.
[[nodiscard]] int ReloadPkcs11Module(Pkcs11Engine& context, std::string_view file);
// Feeds 10 bytes of time, thread and runtime randomness to the token's generator.
int SeedTokenRandom(Pkcs11Engine& context);
