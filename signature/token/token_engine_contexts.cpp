#include "signature/token/token_engines.h"

Pkcs11Engine* TokenEngineContextForTesting(int engine) {
  switch (engine) {
    case EtTokenEngine: return EtTokenContext();
    case RtTokenEngine: return RtTokenContext();
    case IsbcTokenEngine: return IsbcTokenContext();
    default: return nullptr;
  }
}
