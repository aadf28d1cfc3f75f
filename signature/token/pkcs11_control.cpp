#include "signature/token/token_operations.h"
#include "signature/token/token_session.h"

namespace {

bool NeedsModule(int command) {
  switch (command) {
    case CmdGetSlotCount:
    case CmdGetTokenName:
    case CmdListSecretKeys:
    case CmdListPublicKeys:
    case CmdDeleteKey:
    case CmdReadDataObject:
    case CmdWriteDataObject:
    case CmdDeleteDataObject:
    case CmdGetPinRetries:
    case CmdIsPinFinalTry:
    case CmdIsPinLocked:
      return true;
    default:
      return false;
  }
}

}  // namespace

int ListTokenKeysCommand(Pkcs11Engine& context, int command, va_list args,
                         UserIdAttribute source) {
  KeyHandle* entries = va_arg(args, KeyHandle*);
  int maxEntries = va_arg(args, int);
  return ListTokenKeyObjects(context, entries, maxEntries, command == CmdListSecretKeys, source);
}

int Pkcs11Control(Pkcs11Engine& context, int command, va_list args) {
  if (NeedsModule(command) && !context.functions) return ERR_ENGINE_NOT_READY;
  switch (command) {
    case CmdSetPin:
      SetTokenPin(context, va_arg(args, const char*));
      return 0;
    case CmdSetModule: {
      const char* file = va_arg(args, const char*);
      if (!file || !*file) return ERR_BAD_ARGUMENT;
      int status = ReloadPkcs11Module(context, file);
      if (context.engine) context.engine->status = status;
      return 0;
    }
    case CmdGetSlotCount:
      return GetTokenSlotCount(context);
    case CmdGetTokenName: {
      int index = va_arg(args, int);
      char* out = va_arg(args, char*);
      int outLength = va_arg(args, int);
      return GetTokenName(context, index, out, outLength);
    }
    case CmdSelectSlot: {
      int index = va_arg(args, int);
      if (index < 0) return ERR_BAD_ARGUMENT;
      context.slotIndex = index;
      return 0;
    }
    case CmdListSecretKeys:
    case CmdListPublicKeys:
      return ListTokenKeysCommand(context, command, args, UserIdAttribute::Subject);
    case CmdDeleteKey:
      return DeleteTokenKey(context, va_arg(args, unsigned));
    case CmdReadDataObject: {
      const char* label = va_arg(args, const char*);
      uint8_t* out = va_arg(args, uint8_t*);
      int outLength = va_arg(args, int);
      return ReadDataObject(context, label, out, outLength);
    }
    case CmdWriteDataObject: {
      const char* label = va_arg(args, const char*);
      const uint8_t* data = va_arg(args, const uint8_t*);
      int length = va_arg(args, int);
      return WriteDataObject(context, label, data, length);
    }
    case CmdDeleteDataObject:
      return DeleteDataObject(context, va_arg(args, const char*));
    case CmdGetPinRetries:
      return GetPinRetriesByFeature(context, va_arg(args, int*));
    case CmdIsPinFinalTry:
      return IsPinFinalTry(context);
    case CmdIsPinLocked:
      return IsPinLocked(context);
    default:
      return ERR_NOT_SUPPORTED;
  }
}
