#include "signature/token/ansi_pin.h"
#include "signature/token/token_engines.h"
#include "signature/token/token_slots.h"

namespace {

Pkcs11Engine MakeContext() {
  Pkcs11Engine context;
  context.variant = VariantIsbc;
  return context;
}

Pkcs11Engine g_context = MakeContext();

// Without a module engine 6 answers nothing, not even the PIN or the slot.
int IsbcControl(CryptoEngine* self, int command, va_list args) {
  Pkcs11Engine& context = *TokenContextOf(self);
  if (!context.functions) return ERR_ENGINE_NOT_READY;
  switch (command) {
    case CmdSetPin: {
      const char* pin = va_arg(args, const char*);
      context.pin.clear();
      if (pin && *pin) {
        SecureString ansi = Utf8ToAnsiString(pin);
        SetTokenPin(context, ansi.c_str());
      }
      return 0;
    }
    case CmdListSecretKeys:
    case CmdListPublicKeys:
      return ListTokenKeysCommand(context, command, args, UserIdAttribute::Id);
    case CmdGetPinRetries:
      return ERR_NOT_SUPPORTED;
    default:
      // The token name is the core's text.
      return Pkcs11Control(context, command, args);
  }
}

}  // namespace

void InitIsbcTokenEngine(CryptoEngine* record) {
  BindTokenContext(record, &g_context);
  if (g_context.moduleFile.empty()) g_context.moduleFile = "isbc_pkcs11_main.dll";
  StartTokenEngine(record, g_context, LoadPkcs11Module(g_context, g_context.moduleFile),
                   TemplateStyle::Isbc, IsbcControl);
}

void DoneIsbcTokenEngine(CryptoEngine* record) {
  ShutDownTokenEngine(record, g_context);
  g_context.moduleFile.clear();
}

Pkcs11Engine* IsbcTokenContext() { return &g_context; }

int IsbcLoadModule(Pkcs11Engine& context, const char* file) {
  return LoadPkcs11Module(context, file ? file : "");
}

int IsbcNotSupported() { return ERR_NOT_SUPPORTED; }
