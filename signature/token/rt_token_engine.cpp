#include "signature/token/rt_vendor.h"
#include "signature/token/token_engines.h"
#include "signature/token/token_slots.h"

namespace {

Pkcs11Engine MakeContext() {
  Pkcs11Engine context;
  context.variant = VariantRtpkcs11;
  return context;
}

Pkcs11Engine g_context = MakeContext();

// Loads a module of the family: it must also hand out the vendor list.
int LoadModuleWithExtension(Pkcs11Engine& context, const char* file) {
  context.moduleFile = file;
  int status = LoadPkcs11Module(context, context.moduleFile);
  if (status != ModuleLoaded) return status;
  status = FetchRtExtendedList(context);
  if (status != ModuleLoaded) UnloadPkcs11Module(context);
  return status;
}

int RtControl(CryptoEngine* self, int command, va_list args) {
  Pkcs11Engine& context = *TokenContextOf(self);
  switch (command) {
    case CmdReinitToken:
      if (!context.extendedFunctions) return ERR_ENGINE_NOT_READY;
      return ReinitTokenExtended(context, va_arg(args, int));
    case CmdGetPinRetries:
      if (!context.functions) return ERR_ENGINE_NOT_READY;
      // The tries come from the vendor list alone; a module without one cannot tell.
      if (!context.extendedFunctions) return ERR_NOT_SUPPORTED;
      return GetPinRetriesExtended(context, va_arg(args, int*));
    case CmdSetModule: {
      int rc = Pkcs11Control(context, command, args);
      // The old module's list went with it; the new module's list replaces it.
      if (context.functions) (void)FetchRtExtendedList(context);
      return rc;
    }
    default:
      return Pkcs11Control(context, command, args);
  }
}

}  // namespace

void InitRtTokenEngine(CryptoEngine* record) {
  BindTokenContext(record, &g_context);
  g_context.pinLimit = 16;
  g_context.variant = VariantRtpkcs11;
  const std::string file = g_context.moduleFile.empty() ? "rtPKCS11.dll" : g_context.moduleFile;
  int status = LoadModuleWithExtension(g_context, file.c_str());
  if (status != ModuleLoaded) {
    g_context.variant = VariantKtpkcs11Ecp;
    status = LoadModuleWithExtension(g_context, "ktPKCS11ECP.dll");
  }
  StartTokenEngine(record, g_context, status, TemplateStyle::Core, RtControl);
}

void DoneRtTokenEngine(CryptoEngine* record) {
  ShutDownTokenEngine(record, g_context);
  g_context.moduleFile.clear();
  g_context.extendedFunctions = nullptr;
}

Pkcs11Engine* RtTokenContext() { return &g_context; }
