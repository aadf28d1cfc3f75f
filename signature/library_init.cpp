// Library start and end over the program's engine table. The engines are brought up
// in the order 0, 1, 2, 5, 6, 3; engine 4 is never initialised.
#include "signature/capi_engine/capi_engine.h"
#include "signature/frame/library.h"
#include "signature/openssl_engine/openssl_engine.h"
#include "signature/rsa/rsaref_engine.h"
#include "signature/token/token_engines.h"

namespace {

const EngineSetup kEngines[] = {
    {RsarefEngine, InitRsarefEngine, DoneRsarefEngine},
    {OpensslEngine, InitOpensslEngine, DoneOpensslEngine},
    {EtTokenEngine, InitEtTokenEngine, DoneEtTokenEngine},
    {RtTokenEngine, InitRtTokenEngine, DoneRtTokenEngine},
    {IsbcTokenEngine, InitIsbcTokenEngine, DoneIsbcTokenEngine},
    {CapiEngine, InitCapiEngine, DoneCapiEngine},
};

}  // namespace

int CryptoLibInit() { return CryptoLibInitWith(kEngines); }
