#include "signature/token/token_engines.h"
#include "signature/token/token_slots.h"

namespace {

Pkcs11Engine g_context;

int EtControl(CryptoEngine* self, int command, va_list args) {
  return Pkcs11Control(*TokenContextOf(self), command, args);
}

}  // namespace

void InitEtTokenEngine(CryptoEngine* record) {
  BindTokenContext(record, &g_context);
  int status = ModuleFileNotLoaded;
  if (!g_context.moduleFile.empty()) {
    status = LoadPkcs11Module(g_context, g_context.moduleFile);
  } else {
    struct Candidate {
      const char* file;
      int32_t variant;
    };
    // "jcPKCS11-2.dll" is the newer module of the family and is preferred.
    for (const Candidate& c : {Candidate{"jcPKCS11-2.dll", VariantJcpkcs11},
                               Candidate{"etpkcs11.dll", VariantEtpkcs11}}) {
      g_context.moduleFile = c.file;
      g_context.variant = c.variant;
      status = LoadPkcs11Module(g_context, g_context.moduleFile);
      if (status == ModuleLoaded) break;
    }
  }
  StartTokenEngine(record, g_context, status, TemplateStyle::Core, EtControl);
}

// Engine 2 keeps its module file and variant for a later start.
void DoneEtTokenEngine(CryptoEngine* record) { ShutDownTokenEngine(record, g_context); }

Pkcs11Engine* EtTokenContext() { return &g_context; }
